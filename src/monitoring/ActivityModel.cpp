#include "monitoring/ActivityModel.h"

#include "monitoring/TextOrder.h"
#include "platform/Async.h"
#include "platform/BatteryPowerReading.h"
#include "platform/Clock.h"
#include "platform/ContinuousTimer.h"
#include "platform/FreedMemory.h"
#include "platform/Paths.h"
#include "platform/UserIdleReading.h"
#include "preferences/AppPreferences.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwell {

namespace {

// Runs `then` with the future's result on the model's thread: at once when the future has finished (a
// fake or a cached answer), else when it does. Dropped when the model is gone first.
template <typename T, typename Then>
void afterReading(ActivityModel* model, QFuture<T> reading, T fallback, Then then) {
    if (reading.isFinished()) {
        then(reading.resultCount() > 0 ? reading.result() : fallback);
        return;
    }
    whenFinished(model, std::move(reading), [then = std::move(then), fallback](QFuture<T> finished) mutable {
        then(finished.resultCount() > 0 ? finished.result() : fallback);
    });
}

// Stores the value and tells observers only when it changed.
template <typename T>
void assign(ActivityModel* model, T& field, const T& value, void (ActivityModel::*changed)()) {
    if (field == value)
        return;
    field = value;
    Q_EMIT(model->*changed)();
}

} // namespace

void MemorySampleBuffer::append(quint64 bytes) {
    samples.append(bytes);
    if (samples.size() > capacity)
        samples.remove(0, samples.size() - std::max(capacity, 0));
}

ActivityModel::ActivityModel(Services services, ContinuousTimer* timer, QObject* parent)
    : QObject(parent), services_(services), timer_(timer) {
    Q_ASSERT(timer_);
    timer_->setParent(this);
    connect(timer_, &ContinuousTimer::timeout, this, &ActivityModel::runPass);
    connect(&services_.preferences, &AppPreferences::customModelFolderPathsChanged, this, [this] {
        // A folder the user took away goes from the list at once; the rest are measured again.
        showFolders(measured_);
        measureDisk(true);
    });
}

ActivityModel::~ActivityModel() = default;

void ActivityModel::setPaused(bool paused) {
    assign(this, isPaused_, paused, &ActivityModel::isPausedChanged);
}

void ActivityModel::beginForegroundSampling() {
    ++foregroundSamplingConsumerCount_;
    Q_EMIT foregroundSamplingConsumerCountChanged();
}

void ActivityModel::endForegroundSampling() {
    assign(this, foregroundSamplingConsumerCount_, std::max(0, foregroundSamplingConsumerCount_ - 1),
           &ActivityModel::foregroundSamplingConsumerCountChanged);
}

// --- The sampling loop -----------------------------------------------------------------------------

void ActivityModel::startSampling() {
    if (samplingStarted_)
        return;
    samplingStarted_ = true;
    // The first pass runs from the event loop, right after the caller's own work: a view that starts
    // sampling and then counts itself as a consumer gets its first sample at once, also with
    // background scanning off. Should the model be destroyed first, the pass is dropped with it.
    QMetaObject::invokeMethod(this, &ActivityModel::runPass, Qt::QueuedConnection);
}

void ActivityModel::runPass() {
    // A wait in progress is never cut short, so a change of preference or pause state applies from the
    // next pass. The delay counts from the end of the pass.
    takeSample([this] {
        const AppPreferences& preferences = services_.preferences;
        if (isPaused_ || (!preferences.backgroundScanning() && foregroundSamplingConsumerCount_ <= 0)) {
            timer_->start(pollDelay);
            return;
        }
        // The power source is read off this thread; the wait starts once it has answered.
        afterReading(this, services_.power.readIsOnBatteryPower(), false, [this](bool onBattery) {
            const AppPreferences& preferences = services_.preferences;
            timer_->start(effectiveSamplingInterval(preferences.samplingIntervalSeconds(), onBattery,
                                                    preferences.monitorOnBattery()));
        });
    });
}

std::chrono::seconds ActivityModel::effectiveSamplingInterval(qint64 intervalSeconds, bool onBatteryPower,
                                                              bool monitorOnBattery) {
    qint64 seconds = std::clamp(intervalSeconds, minimumIntervalSeconds, maximumIntervalSeconds);
    if (onBatteryPower && !monitorOnBattery)
        seconds = std::max(seconds, batteryFloorSeconds);
    return std::chrono::seconds(seconds);
}

bool ActivityModel::isUserIdle(const AppPreferences& preferences, const UserIdleReading& idle) {
    return preferences.pauseWhenIdle() && isUserIdle(preferences, idle.secondsSinceLastInput());
}

bool ActivityModel::isUserIdle(const AppPreferences& preferences, double secondsSinceLastInput) {
    if (!preferences.pauseWhenIdle())
        return false;
    if (!std::isfinite(secondsSinceLastInput))
        secondsSinceLastInput = 0;
    return secondsSinceLastInput >= double(preferences.idleThresholdMinutes()) * 60.0;
}

// --- One sample ------------------------------------------------------------------------------------

bool ActivityModel::wantsSample() const {
    const AppPreferences& preferences = services_.preferences;
    if (isPaused_)
        return false;
    return preferences.backgroundScanning() || foregroundSamplingConsumerCount_ > 0;
}

QFuture<void> ActivityModel::sampleOnce() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    takeSample([promise] { promise->finish(); });
    return future;
}

void ActivityModel::takeSample(std::function<void()> done) {
    if (!wantsSample()) {
        done();
        return;
    }
    if (!services_.preferences.pauseWhenIdle()) {
        scan(std::move(done));
        return;
    }
    // The idle time is read off this thread; the preferences are read when it has answered.
    afterReading(this, services_.idle.readSecondsSinceLastInput(), 0.0,
                 [this, done = std::move(done)](double seconds) mutable {
                     if (isUserIdle(services_.preferences, seconds))
                         done();
                     else
                         scan(std::move(done));
                 });
}

void ActivityModel::scan(std::function<void()> done) {
    // Samples are not serialised: when two overlap, each applies its own scan and the later stays.
    whenFinished(this, services_.source.snapshot(),
                 [this, done = std::move(done)](QFuture<EngineSnapshot> scan) mutable {
                     // A source always delivers; should one fail to, the loop still goes on.
                     if (scan.resultCount() == 0) {
                         done();
                         return;
                     }
                     // Taken out of the future, so the list's last holder is the step that drops it.
                     resolveThenApply(scan.takeResult(), std::move(done));
                 });
}

namespace {

// Each model file's resolved path, keyed by the path the scan gave: from the scan's file facts, else
// resolved on disk (only a source that gathers no facts leaves paths without them). The later list's
// facts win for a path both name.
QHash<QString, QString> resolvedPathsOf(const QList<DetectedModel>& previous, const QList<DetectedModel>& scanned,
                                        QStringList* unresolved) {
    QHash<QString, QString> resolved;
    resolved.reserve(previous.size() + scanned.size());
    const auto collect = [&](const DetectedModel& model) {
        if (!model.diskPath)
            return;
        if (model.fileFacts)
            resolved.insert(*model.diskPath, model.fileFacts->resolvedPath);
        else if (unresolved)
            unresolved->append(*model.diskPath);
        else
            resolved.insert(*model.diskPath, paths::resolved(*model.diskPath));
    };
    for (const DetectedModel& model : previous)
        collect(model);
    for (const DetectedModel& model : scanned)
        collect(model);
    return resolved;
}

// A lifecycle update's path resolution: from the table, and for a path missing from it (a sample that
// overlapped this one changed the previous models meanwhile) on disk.
ModelLifecycleTracker::PathResolver resolverOver(const QHash<QString, QString>& resolvedPaths) {
    return [&resolvedPaths](const QString& path) {
        const auto found = resolvedPaths.constFind(path);
        return found != resolvedPaths.cend() ? *found : paths::resolved(path);
    };
}

// The resolution resolverOver gives, with the table made on the first ask: a scan in which every model of
// the last stays listed asks for none.
class LazyResolvedPaths {
public:
    // Holds the lists (shared) as they are now: the update replaces the lifecycle's own as it ends.
    LazyResolvedPaths(QList<DetectedModel> previous, QList<DetectedModel> scanned)
        : previous_(std::move(previous)), scanned_(std::move(scanned)) {}

    QString resolve(const QString& path) {
        if (!table_)
            table_ = resolvedPathsOf(previous_, scanned_, nullptr);
        const auto found = table_->constFind(path);
        return found != table_->cend() ? *found : paths::resolved(path);
    }

private:
    QList<DetectedModel> previous_;
    QList<DetectedModel> scanned_;
    std::optional<QHash<QString, QString>> table_;
};

// What a worker hands back for a large scan.
struct TrackedScan {
    EngineSnapshot snapshot;
    ModelLifecycleTracker lifecycle;
    QList<qsizetype> loadedPlaces;
};

QList<qsizetype> loadedPlacesOf(const QList<DetectedModel>& models) {
    QList<qsizetype> places;
    for (qsizetype i = 0; i < models.size(); ++i) {
        if (models.at(i).isLoaded)
            places.append(i);
    }
    return places;
}

} // namespace

void ActivityModel::resolveThenApply(const EngineSnapshot& scanned, std::function<void()> done) {
    const quint64 arrival = ++scansArrived_;
    if (scanned.models.size() >= backgroundTrackingFrom) {
        trackOnWorker(scanned, arrival, std::move(done));
        return;
    }
    // The lifecycle compares model files by their resolved paths. The scan resolves the paths of its
    // models with their other file facts; only paths without facts (a source that gathers none) are
    // resolved here, and on a worker: resolving follows links on disk, and a slow or hung file system (a
    // network mount, a sleeping disk) must not stall the window.
    QStringList unresolved;
    QHash<QString, QString> resolvedPaths = resolvedPathsOf(lifecycle_.previousModels(), scanned.models, &unresolved);
    if (unresolved.isEmpty()) {
        apply(scanned, arrival, resolvedPaths);
        done();
        return;
    }
    QFuture<QHash<QString, QString>> resolving = QtConcurrent::run([unresolved, resolvedPaths]() mutable {
        for (const QString& path : std::as_const(unresolved))
            resolvedPaths.insert(path, paths::resolved(path));
        return resolvedPaths;
    });
    whenFinished(this, std::move(resolving),
                 [this, scanned, arrival, done = std::move(done)](QFuture<QHash<QString, QString>> resolved) {
                     apply(scanned, arrival,
                           resolved.resultCount() > 0 ? resolved.result() : QHash<QString, QString>());
                     done();
                 });
}

void ActivityModel::trackOnWorker(const EngineSnapshot& scanned, quint64 arrival, std::function<void()> done) {
    // Thousands of models take the main thread longer than a frame to compare with the last scan, so a
    // worker compares them from a copy of the lifecycle (its lists shared, not copied). Its update is
    // taken when no other sample changed the lifecycle meanwhile; else the scan is compared again, on
    // a worker too, with the present one.
    const quint64 generation = lifecycleGeneration_;
    // The scan is held as the worker's own (not const), so it can move it on and drop the last reference.
    QFuture<TrackedScan> tracking = QtConcurrent::run([scanned = scanned, lifecycle = lifecycle_, shown = snapshot_.models,
                                                       shownLoaded = loadedPlaces_, pacer = freedMemoryPacer_]() mutable {
        TrackedScan tracked{std::move(scanned), std::move(lifecycle), {}};
        // An unchanged list of models is handed on as the last scan's own: whatever compares it
        // downstream (the rows, the reclaim plan) then tells it is the same at once. The list it
        // replaces goes here, off the main thread, and what it took goes back to the system.
        if (tracked.snapshot.models == tracked.lifecycle.previousModels()) {
            const bool lastHolder = tracked.snapshot.models.isDetached();
            tracked.snapshot.models = tracked.lifecycle.previousModels();
            if (lastHolder)
                pacer->released();
        }
        LazyResolvedPaths resolved(tracked.lifecycle.previousModels(), tracked.snapshot.models);
        tracked.lifecycle.update(tracked.snapshot, tracked.snapshot.capturedAt,
                                 [&resolved](const QString& path) { return resolved.resolve(path); });
        tracked.loadedPlaces = tracked.snapshot.models.isSharedWith(shown) ? std::move(shownLoaded)
                                                                           : loadedPlacesOf(tracked.snapshot.models);
        return tracked;
    });
    whenFinished(this, std::move(tracking),
                 [this, generation, arrival, done = std::move(done)](QFuture<TrackedScan> finished) mutable {
                     if (finished.resultCount() == 0) {
                         done();
                         return;
                     }
                     TrackedScan tracked = finished.takeResult();
                     // A later scan applied meanwhile stays; an earlier one changed the lifecycle this
                     // scan must be compared with.
                     if (generation != lifecycleGeneration_ && arrival >= lastAppliedArrival_) {
                         trackOnWorker(tracked.snapshot, arrival, std::move(done));
                         return;
                     }
                     apply(tracked.snapshot, arrival, {}, std::move(tracked.lifecycle),
                           std::move(tracked.loadedPlaces));
                     done();
                 });
}

void ActivityModel::apply(const EngineSnapshot& scanned, quint64 arrival, const QHash<QString, QString>& resolvedPaths,
                          std::optional<ModelLifecycleTracker> tracked, std::optional<QList<qsizetype>> loadedPlaces) {
    // The last scan to arrive stays: one that arrived earlier but took longer to resolve is dropped.
    if (arrival < lastAppliedArrival_)
        return;
    lastAppliedArrival_ = arrival;
    if (loadedPlaces)
        loadedPlaces_ = std::move(*loadedPlaces);
    else if (!scanned.models.isSharedWith(snapshot_.models))
        loadedPlaces_ = loadedPlacesOf(scanned.models);
    EngineSnapshot previous = std::exchange(snapshot_, scanned);
    // Before the last scan's list may go: the folders of its models let go of it here.
    showFolders(measured_);
    // The last scan's rows hold a copy of every model: freed off the main thread.
    if (rows_)
        releaseOnWorker(*std::exchange(rows_, std::nullopt));
    Q_EMIT snapshotChanged();
    assign(this, thermalState_, services_.thermal.thermalState(), &ActivityModel::thermalStateChanged);
    const QDateTime now = scanned.capturedAt;
    assign(this, lastSampledAt_, std::optional(now), &ActivityModel::lastSampledAtChanged);
    assign(this, memory_, SystemMemorySnapshot::current(services_.systemMemory),
           &ActivityModel::memoryChanged);
    appendMemoryHistory();
    if (tracked)
        lifecycle_ = std::move(*tracked);
    else
        lifecycle_.update(snapshot_, now, resolverOver(resolvedPaths));
    ++lifecycleGeneration_;
    Q_EMIT lifecycleChanged();
    assign(this, recentlyRemovedModels_, lifecycle_.recentlyRemoved(now),
           &ActivityModel::recentlyRemovedModelsChanged);
    assign(this, recentlyClosedAt_, lifecycle_.recentlyClosed(now), &ActivityModel::recentlyClosedAtChanged);
    assign(this, hasLoadedOnce_, true, &ActivityModel::hasLoadedOnceChanged);
    if (onSample_)
        onSample_();
    // Other stores, or folders that stop or start answering, change what is listed: measured again.
    const bool otherFolders =
        measuredRequest_ && (measuredRequest_->otherUsersStores != snapshot_.otherUsersStores ||
                             measuredRequest_->notAnsweringFolders != snapshot_.notAnsweringFolders);
    measureDisk(otherFolders || std::exchange(measureOnFirstSample_, false));
    // What earlier samples' large releases freed has been freed on every thread by now, and goes back to
    // the system; so does what was let go of elsewhere since the last sample (noteLargeRelease: a large
    // walk's own pieces, the screens' rows as the window closed).
    if (const LargeRelease release = takeLargeReleaseNote(); release != LargeRelease::none)
        freedMemoryPacer_->released(release == LargeRelease::atOnce);
    if (freedMemoryPacer_->due(services_.clock.monotonic()))
        QThreadPool::globalInstance()->start(returnFreedMemory);
    // The last scan's list may now hold the last reference to thousands of models: it is freed on a
    // worker, and what it took goes back at a later sample.
    if (previous.models.size() >= backgroundTrackingFrom)
        releaseOnWorker(std::move(previous.models), [pacer = freedMemoryPacer_] { pacer->released(); });
    else
        releaseOnWorker(std::move(previous.models));
}

void ActivityModel::appendMemoryHistory() {
    for (const qsizetype place : loadedPlaces_) {
        const DetectedModel& model = snapshot_.models.at(place);
        const auto figure = residentFigure(model, snapshot_);
        if (!figure)
            continue;
        // Buffers are never removed: a model that loads again continues its old buffer.
        memoryHistory_[model.id].append(*figure);
        Q_EMIT memoryHistoryChanged();
    }
}

// --- Disk -----------------------------------------------------------------------------------------

FolderSizeRequest ActivityModel::folderRequest() const {
    return {services_.preferences.customModelFolderPaths(), snapshot_.otherUsersStores,
            snapshot_.notAnsweringFolders};
}

QFuture<void> ActivityModel::measureDisk(bool force) {
    // The first scan tells which folders do not answer and whose stores there are: until it is in,
    // nothing is measured.
    if (!hasLoadedOnce_) {
        measureOnFirstSample_ = true;
        return QtFuture::makeReadyFuture();
    }
    if (isMeasuringDisk_) {
        if (force && measuredRequest_ != folderRequest())
            measureAgain_ = true;
        return QtFuture::makeReadyFuture();
    }
    if (!force && lastDiskMeasuredAt_ &&
        lastDiskMeasuredAt_->msecsTo(services_.clock.now()) < diskMeasurementThrottleSeconds * 1000)
        return QtFuture::makeReadyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    startMeasurement(done);
    return done->future();
}

void ActivityModel::startMeasurement(std::shared_ptr<QPromise<void>> done) {
    assign(this, isMeasuringDisk_, true, &ActivityModel::isMeasuringDiskChanged);
    measureAgain_ = false;
    measuredRequest_ = folderRequest();
    // Each result lands as it comes: the folders listed, then each size.
    auto* watcher = new QFutureWatcher<MeasuredFolders>(this);
    connect(watcher, &QFutureWatcherBase::resultsReadyAt, this,
            [this, watcher](int, int end) { showFolders(watcher->resultAt(end - 1)); });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done] {
        watcher->deleteLater();
        endMeasurement(done);
    });
    watcher->setFuture(services_.disk.measure(*measuredRequest_));
}

void ActivityModel::endMeasurement(const std::shared_ptr<QPromise<void>>& done) {
    // The throttle counts from the end of a measurement, and a measurement always ends by clearing the
    // running mark.
    assign(this, lastDiskMeasuredAt_, std::optional(services_.clock.now()),
           &ActivityModel::lastDiskMeasuredAtChanged);
    assign(this, isMeasuringDisk_, false, &ActivityModel::isMeasuringDiskChanged);
    if (measured_.complete)
        lastComplete_ = measured_;
    // Cut short, the last complete measurement stays.
    showFolders(lastComplete_);
    done->finish();
    if (std::exchange(measureAgain_, false))
        measureDisk(true);
}

void ActivityModel::showFolders(MeasuredFolders measured) {
    // A folder the user took away since the measurement was asked for is not shown.
    const QStringList custom = services_.preferences.customModelFolderPaths();
    measured.folders.removeIf(
        [&](const ModelFolderSize& folder) { return folder.isCustom && !custom.contains(folder.path); });
    const bool placesChanged = measured.covered != measured_.covered || measured.counted != measured_.counted;
    measured_ = std::move(measured);
    if (placesChanged)
        scannedFrom_.clear();
    followScannedModels();
    QList<ModelFolderSize> folders = measured_.folders + scannedFolders_;
    if (folders != folderSizes_) {
        folderSizes_ = std::move(folders);
        Q_EMIT folderSizesChanged();
    }
    // Once measured, the figure follows the scans' models; a measurement under way changes it as it ends.
    if (!isMeasuringDisk_ && lastComplete_.complete)
        assign(this, diskUsed_, std::optional(ModelFolderSize::totalBytes(folderSizes_)),
               &ActivityModel::diskUsedChanged);
}

void ActivityModel::followScannedModels() {
    if (scannedFrom_.isSharedWith(snapshot_.models) && !scannedFrom_.isEmpty())
        return;
    scannedFrom_ = snapshot_.models;
    scannedFolders_ =
        ModelFolderSize::foldersOfScannedModels(snapshot_.models, measured_.covered, measured_.counted);
}

// --- Derived values -------------------------------------------------------------------------------

std::optional<quint64> ActivityModel::residentFigure(const DetectedModel& model,
                                                     const EngineSnapshot& snapshot) {
    if (model.loadedSizeBytes && *model.loadedSizeBytes != 0)
        return model.loadedSizeBytes;
    if (model.vramBytes && *model.vramBytes != 0)
        return model.vramBytes;
    if (model.loadedByPID) {
        for (const ProcessSample& process : snapshot.processes) {
            if (process.id == *model.loadedByPID)
                return process.physicalFootprint;
        }
    }
    return std::nullopt;
}

std::optional<quint64> ActivityModel::memoryHeld() const {
    quint64 total = 0;
    for (const qsizetype place : loadedPlaces_) {
        const DetectedModel& model = snapshot_.models.at(place);
        const auto figure = residentFigure(model, snapshot_);
        if (!figure)
            return std::nullopt;
        if (qAddOverflow(total, *figure, &total))
            total = std::numeric_limits<quint64>::max();
    }
    return total;
}

QList<ActivityRow> ActivityModel::rows() const {
    if (!rows_)
        rows_ = rows(false);
    return *rows_;
}

QList<ActivityRow> ActivityModel::loadedRows() const {
    return rows(true);
}

QList<ActivityRow> ActivityModel::rows(bool loadedOnly) const {
    QHash<QString, QString> appNames;
    for (const DetectedApp& app : snapshot_.apps) {
        if (app.bundleID)
            appNames.insert(*app.bundleID, app.name);
    }
    QList<ActivityRow> rows;
    rows.reserve(loadedOnly ? loadedPlaces_.size() : snapshot_.models.size());
    const auto addRow = [&](const DetectedModel& model) {
        ActivityRow row{model.id, model, std::nullopt, std::nullopt};
        if (model.ownerBundleID) {
            const auto app = appNames.constFind(*model.ownerBundleID);
            if (app != appNames.cend())
                row.ownerAppName = *app;
        }
        if (model.isLoaded)
            row.residentBytes = residentFigure(model, snapshot_);
        rows.append(std::move(row));
    };
    if (loadedOnly) {
        for (const qsizetype place : loadedPlaces_)
            addRow(snapshot_.models.at(place));
    } else {
        for (const DetectedModel& model : snapshot_.models)
            addRow(model);
    }
    std::sort(rows.begin(), rows.end(), [](const ActivityRow& a, const ActivityRow& b) {
        if (a.model.isLoaded != b.model.isLoaded)
            return a.model.isLoaded;
        const quint64 bytesA = a.residentBytes.value_or(0);
        const quint64 bytesB = b.residentBytes.value_or(0);
        if (bytesA != bytesB)
            return bytesA > bytesB;
        return codePointLess(a.id, b.id);
    });
    return rows;
}

int ActivityModel::loadedCount() const {
    return int(loadedPlaces_.size());
}

std::optional<QString> ActivityModel::topOwnerAppName() const {
    for (const ActivityRow& row : loadedRows()) {
        if (row.model.isLoaded)
            return row.ownerAppName;
    }
    return std::nullopt;
}

QList<quint64> ActivityModel::historySamples(const QString& modelID) const {
    return memoryHistory_.value(modelID).samples;
}

} // namespace tarnwell
