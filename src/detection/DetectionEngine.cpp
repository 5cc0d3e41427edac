#include "detection/DetectionEngine.h"

#include "detection/FolderWalkGate.h"
#include "detection/linux/LiveProcessSource.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QSet>
#include <QWaitCondition>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <vector>

namespace tarnwell {

namespace {

template <typename T> void appendMissing(QList<T>& into, const QList<T>& from) {
    for (const T& value : from) {
        if (!into.contains(value))
            into.append(value);
    }
}

template <typename T> void fillGap(std::optional<T>& field, const std::optional<T>& other) {
    if (!field)
        field = other;
}

// Walks the records in order; the first record of each key stays in its place and every later record
// with that key is merged into it. Records without a key pass unchanged. In place: a scan's records are
// many and large, and a new list of them is fresh memory to fill.
template <typename KeyOf> void mergeByKey(QList<DetectedModel>& models, KeyOf keyOf) {
    QHash<QString, qsizetype> slots;
    slots.reserve(models.size());
    qsizetype kept = 0;
    for (qsizetype index = 0; index < models.size(); ++index) {
        DetectedModel& model = models[index];
        const std::optional<QString> key = keyOf(model);
        const auto slot = key ? slots.constFind(*key) : slots.constEnd();
        if (slot != slots.constEnd()) {
            models[*slot] = DetectionEngine::merge(models.at(*slot), model);
            continue;
        }
        if (key)
            slots.insert(*key, kept);
        if (kept != index)
            models[kept] = std::move(model);
        ++kept;
    }
    models.resize(kept);
}

// Puts the records in the order of their ids, each moved along one cycle of the order rather than
// swapped over and over as a sort of the records themselves would.
void sortByID(QList<DetectedModel>& models) {
    std::vector<qsizetype> order(std::size_t(models.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(),
              [&models](qsizetype left, qsizetype right) { return models.at(left).id < models.at(right).id; });
    // order[place] is where the record for `place` is now; a place done points at itself.
    for (qsizetype start = 0; start < models.size(); ++start) {
        if (order[std::size_t(start)] == start)
            continue;
        DetectedModel held = std::move(models[start]);
        qsizetype place = start;
        while (true) {
            const qsizetype from = order[std::size_t(place)];
            order[std::size_t(place)] = place;
            if (from == start) {
                models[place] = std::move(held);
                break;
            }
            models[place] = std::move(models[from]);
            place = from;
        }
    }
}

} // namespace

namespace {

DetectionEngine::Parts withProcessSource(DetectionEngine::Parts parts) {
    if (!parts.processSource)
        parts.processSource = std::make_shared<LiveProcessSource>();
    return parts;
}

} // namespace

// Everything a scan touches. Every running scan keeps it alive, so one left behind by the engine's
// teardown still finds its collaborators when it returns.
struct DetectionEngine::State {
    State(const UserDefaults& defaults, const Clock& clock, Parts parts)
        : defaults(defaults), clock(clock), parts(std::move(parts)) {
        adapterPool.setObjectName(QStringLiteral("tarnwell.detection.adapters"));
        // Adapters mostly wait on sockets and disks; give each of a scan's adapters a thread of its own.
        adapterPool.setMaxThreadCount(8);
    }

    struct ScanTime {
        QDateTime wall;
        std::chrono::nanoseconds monotonic;
    };
    struct UnclaimedCache {
        QList<DetectedModel> models;
        std::chrono::nanoseconds at;
    };
    struct IndexCache {
        std::shared_ptr<const OwnerGuessSource::Index> index;
        std::chrono::nanoseconds at;
    };
    // What one scan would change in the engine's memory; taken over only from a scan that was not
    // abandoned.
    struct Renewals {
        std::optional<UnclaimedCache> unclaimed;
        std::optional<IndexCache> index;
        std::unique_ptr<ProcessScanner> scanner;
    };

    EngineSnapshot scan(const Scan& ticket);
    QList<AdapterResult> runAdapters(const AdapterList& adapters, const QList<ProcessSample>& processes);
    QList<DetectedModel> unclaimedModels(const ScanTime& now, Renewals& renewals);
    QList<DetectedModel> attributeOwners(QList<DetectedModel> models, const QList<ProcessSample>& processes,
                                         const ScanTime& now, Renewals& renewals);
    bool isFresh(std::chrono::nanoseconds at, const ScanTime& now) const {
        // Measured on the monotonic clock, so a wall clock set back cannot keep a cache alive forever.
        return now.monotonic - at < cacheLifetime;
    }
    std::unique_ptr<ProcessScanner> takeScanner();
    void keep(Renewals renewals, const Scan& ticket);
    void noteUnreadableStores(const QList<OtherUsersModelStore>& stores);
    void noteNotAnswering(const QStringList& folders);
    // Whether `folder` is newly noted as unreadable (false when it was already).
    bool markNoted(const QString& folder) {
        QMutexLocker lock(&mutex);
        if (notedUnreadableStores.contains(folder))
            return false;
        notedUnreadableStores.insert(folder);
        return true;
    }

    const UserDefaults& defaults;
    const Clock& clock;
    const Parts parts;
    QThreadPool adapterPool;

    // Guards what follows; scans touch it only briefly, never while they wait on the system.
    QMutex mutex;
    // Wakes the engine's queue when a scan finishes or the engine closes.
    QWaitCondition changed;
    bool closing = false;
    // The process scanner keeps the previous processor readings. A scan borrows it; one held up while
    // sampling keeps its own, and the next scan starts a new one.
    std::unique_ptr<ProcessScanner> idleScanner;
    std::optional<UnclaimedCache> unclaimedModelsCache;
    std::optional<IndexCache> installedAppIndexCache;
    // Without a last-used record, the monitoring window starts at the first scan.
    std::optional<QDateTime> firstScanAt;
    // The unreadable stores already written to the diagnostics log, by folder.
    QSet<QString> notedUnreadableStores;
    // The folders written to the diagnostics log as not answering, until they answer again.
    QSet<QString> notedNotAnswering;
};

// One scan as the engine's queue waits for it: its result, or that it was given up.
struct DetectionEngine::Scan {
    // Guarded by State::mutex.
    bool abandoned = false;
    std::optional<EngineSnapshot> result;

    bool isAbandoned(State& state) const {
        QMutexLocker lock(&state.mutex);
        return abandoned;
    }
};

DetectionEngine::DetectionEngine(const UserDefaults& defaults, const Clock& clock, Parts parts)
    : state_(std::make_shared<State>(defaults, clock, withProcessSource(std::move(parts)))),
      scanPool_(std::make_unique<QThreadPool>()), queue_(QStringLiteral("tarnwell.detection")) {
    scanPool_->setObjectName(QStringLiteral("tarnwell.detection.scans"));
    // One scan runs at a time; the others are threads still held up by abandoned scans.
    scanPool_->setMaxThreadCount(4);
}

DetectionEngine::~DetectionEngine() {
    {
        QMutexLocker lock(&state_->mutex);
        state_->closing = true;
        state_->changed.wakeAll();
    }
    queue_.drain();
    // A scan in progress usually ends in a moment. One held up in the system keeps what it uses alive
    // through the state it shares and is left to end on its own: the pool is never joined then.
    if (!scanPool_->waitForDone(int(teardownWait.count()))) {
        static QMutex leftMutex;
        static QList<QThreadPool*> leftBehind;
        QMutexLocker lock(&leftMutex);
        leftBehind.append(scanPool_.release());
    }
}

QFuture<EngineSnapshot> DetectionEngine::snapshot() {
    return queue_.submit([state = state_, pool = scanPool_.get()](QPromise<EngineSnapshot>& promise) {
        auto ticket = std::make_shared<Scan>();
        pool->start([state, ticket] {
            // A scan that waited for a thread past its time limit has nobody left to deliver to.
            if (ticket->isAbandoned(*state))
                return;
            EngineSnapshot snapshot = state->scan(*ticket);
            QMutexLocker lock(&state->mutex);
            ticket->result = std::move(snapshot);
            state->changed.wakeAll();
        });
        const std::chrono::milliseconds limit = state->parts.scanTimeLimit;
        QDeadlineTimer deadline(limit);
        QMutexLocker lock(&state->mutex);
        while (!ticket->result && !state->closing && !deadline.hasExpired())
            state->changed.wait(&state->mutex, deadline);
        if (ticket->result) {
            promise.addResult(std::move(*ticket->result));
            return;
        }
        ticket->abandoned = true;
        const bool closing = state->closing;
        lock.unlock();
        if (!closing && state->parts.diagnosticsLog)
            state->parts.diagnosticsLog(
                QStringLiteral("detection: a scan did not finish within %1 s and was abandoned; sampling goes on "
                               "without it")
                    .arg(double(limit.count()) / 1000.0));
    });
}

std::unique_ptr<ProcessScanner> DetectionEngine::State::takeScanner() {
    QMutexLocker lock(&mutex);
    if (idleScanner)
        return std::move(idleScanner);
    return std::make_unique<ProcessScanner>(*parts.processSource, clock);
}

void DetectionEngine::State::keep(Renewals renewals, const Scan& ticket) {
    QMutexLocker lock(&mutex);
    // An abandoned scan's view is older than what later scans may have kept.
    if (ticket.abandoned)
        return;
    if (renewals.scanner && !idleScanner)
        idleScanner = std::move(renewals.scanner);
    if (renewals.unclaimed)
        unclaimedModelsCache = std::move(renewals.unclaimed);
    if (renewals.index)
        installedAppIndexCache = std::move(renewals.index);
}

EngineSnapshot DetectionEngine::State::scan(const Scan& ticket) {
    const std::shared_ptr<void> round = parts.scanRound ? parts.scanRound() : nullptr;
    // Every time of the snapshot refers to the start of the scan.
    const ScanTime now{clock.now(), clock.monotonic()};
    const DetectionSettings settings = readSettings(defaults);
    Renewals renewals;
    renewals.scanner = takeScanner();
    const QList<ProcessSample> processes = renewals.scanner->sample();
    keep({{}, {}, std::move(renewals.scanner)}, ticket);

    const quint64 walksMark = parts.folderWalks ? parts.folderWalks->mark() : 0;
    // The models inside applications are walked beside the adapters, so a folder that does not answer
    // costs the scan one time limit, not one after the other.
    const bool scansBundled = settings.enabledSources.contains(DetectionSource::bundledInApp) && parts.bundledModels;
    QFuture<QList<DetectedModel>> bundledScan;
    QFuture<QList<DetectedModel>> unclaimedScan;
    if (scansBundled) {
        bundledScan = QtConcurrent::run(&adapterPool, [this] { return parts.bundledModels->scan(); });
        unclaimedScan = QtConcurrent::run(&adapterPool, [this, &now, &renewals] { return unclaimedModels(now, renewals); });
    }
    QList<AdapterResult> results =
        runAdapters(activeAdapters(parts.networkAdapters, settings, parts.ggufScanner), processes);
    QList<DetectedModel> bundled = scansBundled ? bundledScan.result() : QList<DetectedModel>();
    QList<DetectedModel> unclaimed = scansBundled ? unclaimedScan.result() : QList<DetectedModel>();

    const QStringList notAnswering =
        parts.folderWalks ? parts.folderWalks->notAnsweringSince(walksMark) : QStringList();
    noteNotAnswering(notAnswering);
    if (!notAnswering.isEmpty()) {
        // Models kept from an earlier walk were found before the folder stopped answering: those inside
        // it are left out, as this scan's walks left out theirs, and their files are not touched. A walk
        // of this scan may have missed a folder: its result is not kept for later scans.
        unclaimed.removeIf([&notAnswering](const DetectedModel& model) {
            return model.diskPath && std::any_of(notAnswering.begin(), notAnswering.end(), [&](const QString& folder) {
                       return paths::isSameOrInside(*model.diskPath, folder);
                   });
        });
        renewals.unclaimed.reset();
    }
    const QList<DetectedApp> runningKnownApps =
        parts.knownApps ? parts.knownApps->runningApps(processes) : QList<DetectedApp>();

    QList<DetectedModel> reported;
    QList<DetectedApp> reportedApps;
    QList<OtherUsersModelStore> stores;
    WalkedFiles walked;
    qsizetype reportedCount = bundled.size() + unclaimed.size();
    for (const AdapterResult& result : std::as_const(results))
        reportedCount += result.models.size();
    reported.reserve(reportedCount);
    for (AdapterResult& result : results) {
        reported += std::move(result.models);
        reportedApps += result.apps;
        stores += result.otherUsersStores;
        if (walked.isEmpty())
            walked = std::move(result.walkedFiles);
        else
            walked.insert(result.walkedFiles);
    }
    stores = deduplicateStores(stores);
    noteUnreadableStores(stores);
    reported += std::move(bundled);
    reported += std::move(unclaimed);
    QList<DetectedModel> models = deduplicate(std::move(reported), walked);
    QList<DetectedApp> apps = deduplicateApps(reportedApps + runningKnownApps);
    if (parts.knownApps) {
        const QList<DetectedApp> installed = parts.knownApps->installedApps(models, apps);
        if (!installed.isEmpty())
            apps = deduplicateApps(apps + installed);
    }

    models = filterModels(std::move(models), settings);
    apps = filterApps(apps, settings);
    reconcileOwnership(models, apps);
    if (parts.liveState)
        models = parts.liveState->resolve(std::move(models), apps, processes);
    models = attributeOwners(std::move(models), processes, now, renewals);
    keep(std::move(renewals), ticket);

    if (parts.fileFacts)
        models = parts.fileFacts->gather(std::move(models), walked);

    EngineSnapshot snapshot;
    // An abandoned scan records no use: later scans have recorded theirs already.
    if (ticket.isAbandoned(*this))
        return snapshot;
    QDateTime monitoringStartedAt;
    if (parts.lastUse) {
        models = parts.lastUse->annotate(std::move(models), now.wall);
        monitoringStartedAt = parts.lastUse->monitoringStartedAt();
    } else {
        QMutexLocker lock(&mutex);
        if (!firstScanAt)
            firstScanAt = now.wall;
        monitoringStartedAt = *firstScanAt;
    }

    snapshot.processes = processes;
    snapshot.apps = std::move(apps);
    snapshot.models = std::move(models);
    if (settings.sampleGPUAndANE && parts.gpuPercent)
        snapshot.systemGPUPercent = parts.gpuPercent();
    snapshot.capturedAt = now.wall;
    snapshot.monitoringStartedAt = monitoringStartedAt;
    snapshot.otherUsersStores = std::move(stores);
    snapshot.notAnsweringFolders = notAnswering;
    return snapshot;
}

QList<AdapterResult> DetectionEngine::State::runAdapters(const AdapterList& adapters,
                                                         const QList<ProcessSample>& processes) {
    // One slot per adapter, filled by its own task: results come out in the adapters' fixed order
    // whatever order they finish in, so the merge that follows picks the same record every scan.
    std::vector<AdapterResult> results(static_cast<std::size_t>(adapters.size()));
    QList<QFuture<void>> running;
    running.reserve(adapters.size());
    for (qsizetype index = 0; index < adapters.size(); ++index) {
        AdapterResult* slot = &results[static_cast<std::size_t>(index)];
        running.append(QtConcurrent::run(&adapterPool, [&processes, slot, adapter = adapters[index]] {
            try {
                *slot = adapter->detect(processes);
            } catch (...) {
                // An adapter never fails outward; one that does contributes nothing.
                *slot = AdapterResult::empty();
            }
        }));
    }
    for (QFuture<void>& future : running)
        future.waitForFinished();
    return QList<AdapterResult>(std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
}

QList<OtherUsersModelStore> DetectionEngine::deduplicateStores(const QList<OtherUsersModelStore>& stores) {
    QList<OtherUsersModelStore> unique;
    QSet<QString> folders;
    for (const OtherUsersModelStore& store : stores) {
        const QString folder = paths::standardized(store.path);
        if (folders.contains(folder))
            continue;
        folders.insert(folder);
        unique.append(store);
    }
    return unique;
}

void DetectionEngine::State::noteUnreadableStores(const QList<OtherUsersModelStore>& stores) {
    // Said once, not every sample: the Storage settings show the folder as unreadable meanwhile.
    for (const OtherUsersModelStore& store : stores) {
        if (store.isReadable || !markNoted(store.path))
            continue;
        if (parts.diagnosticsLog)
            parts.diagnosticsLog(
                QStringLiteral("detection: can't read %1's model store %2 of the user %3; its models "
                               "show only as far as the server lists them, without their files")
                    .arg(displayName(store.runtime), store.path, store.ownerName));
    }
}

void DetectionEngine::State::noteNotAnswering(const QStringList& folders) {
    // Said once while a folder does not answer (the Storage settings show it meanwhile), and again should
    // it stop answering another time.
    QStringList newly;
    {
        QMutexLocker lock(&mutex);
        const QSet<QString> now(folders.begin(), folders.end());
        notedNotAnswering.removeIf([&now](const QString& folder) { return !now.contains(folder); });
        for (const QString& folder : folders) {
            if (!notedNotAnswering.contains(folder)) {
                notedNotAnswering.insert(folder);
                newly.append(folder);
            }
        }
    }
    if (!parts.diagnosticsLog || !parts.folderWalks)
        return;
    const double seconds = double(parts.folderWalks->limits().timeLimit.count()) / 1000.0;
    for (const QString& folder : std::as_const(newly))
        parts.diagnosticsLog(QStringLiteral("detection: the folder %1 did not answer within %2 s; its models are "
                                            "left out, and it is not walked again until that walk returns")
                                 .arg(folder)
                                 .arg(seconds));
}

QList<DetectedModel> DetectionEngine::State::unclaimedModels(const ScanTime& now, Renewals& renewals) {
    {
        QMutexLocker lock(&mutex);
        if (unclaimedModelsCache && isFresh(unclaimedModelsCache->at, now))
            return unclaimedModelsCache->models;
    }
    QList<DetectedModel> models = parts.bundledModels ? parts.bundledModels->scanUnclaimed() : QList<DetectedModel>();
    renewals.unclaimed = UnclaimedCache{models, now.monotonic};
    return models;
}

QList<DetectedModel> DetectionEngine::State::attributeOwners(QList<DetectedModel> models,
                                                             const QList<ProcessSample>& processes,
                                                             const ScanTime& now, Renewals& renewals) {
    if (!parts.ownerGuesses)
        return models;
    const bool allOwned = std::all_of(models.cbegin(), models.cend(),
                                      [](const DetectedModel& model) { return model.ownerBundleID; });
    if (allOwned)
        return models;
    std::shared_ptr<const OwnerGuessSource::Index> index;
    {
        QMutexLocker lock(&mutex);
        if (installedAppIndexCache && isFresh(installedAppIndexCache->at, now))
            index = installedAppIndexCache->index;
    }
    if (!index) {
        index = parts.ownerGuesses->buildIndex();
        renewals.index = IndexCache{index, now.monotonic};
    }
    if (!index)
        return models;
    return parts.ownerGuesses->apply(*index, processes, std::move(models));
}

DetectedModel DetectionEngine::merge(const DetectedModel& a, const DetectedModel& b) {
    const bool baseIsA = a.isLoaded || !b.isLoaded;
    DetectedModel result = baseIsA ? a : b;
    const DetectedModel& other = baseIsA ? b : a;
    result.isLoaded = a.isLoaded || b.isLoaded;
    fillGap(result.quantization, other.quantization);
    fillGap(result.parameterCount, other.parameterCount);
    fillGap(result.architecture, other.architecture);
    fillGap(result.contextLength, other.contextLength);
    fillGap(result.diskPath, other.diskPath);
    fillGap(result.diskSize, other.diskSize);
    fillGap(result.ownerBundleID, other.ownerBundleID);
    fillGap(result.loadedByPID, other.loadedByPID);
    fillGap(result.keepAliveExpiresAt, other.keepAliveExpiresAt);
    fillGap(result.loadedSizeBytes, other.loadedSizeBytes);
    fillGap(result.vramBytes, other.vramBytes);
    return result;
}

QList<DetectedModel> DetectionEngine::deduplicate(QList<DetectedModel> models, const WalkedFiles& walked) {
    mergeByKey(models, [](const DetectedModel& model) -> std::optional<QString> { return model.id; });

    // Two records whose files resolve to one place are one model when different sources found them (a
    // GGUF file in LM Studio's folder). Within one source they stay apart: Ollama's tags of one weights
    // blob are separate models that share a file. A record joins the first holder of its file that has
    // no record of its own source yet. In place, as above.
    struct Holder {
        qsizetype slot;
        // A few at most: one a source.
        QStringList sources;
    };
    QHash<QString, QList<Holder>> holders;
    holders.reserve(models.size());
    paths::ResolvedPaths resolvedPaths;
    qsizetype kept = 0;
    for (qsizetype index = 0; index < models.size(); ++index) {
        DetectedModel& model = models[index];
        if (model.diskPath) {
            const QString source = sourceOf(model.id);
            // A walk of this scan met the file in its folder, which it reached through no link: the path
            // is resolved already.
            QList<Holder>& ofFile =
                holders[walked.contains(*model.diskPath) ? *model.diskPath : resolvedPaths.of(*model.diskPath)];
            const auto holder = std::find_if(ofFile.begin(), ofFile.end(),
                                             [&](const Holder& h) { return !h.sources.contains(source); });
            if (holder != ofFile.end()) {
                models[holder->slot] = merge(models.at(holder->slot), model);
                holder->sources.append(source);
                continue;
            }
            ofFile.append(Holder{kept, {source}});
        }
        if (kept != index)
            models[kept] = std::move(model);
        ++kept;
    }
    models.resize(kept);
    sortByID(models);
    return models;
}

QString DetectionEngine::sourceOf(const QString& modelID) {
    return modelID.section(QLatin1Char('/'), 0, 0);
}

QList<DetectedApp> DetectionEngine::deduplicateApps(const QList<DetectedApp>& apps) {
    QList<DetectedApp> unique;
    unique.reserve(apps.size());
    QHash<QString, qsizetype> slots;
    for (const DetectedApp& app : apps) {
        const auto slot = slots.constFind(app.id);
        if (slot == slots.constEnd()) {
            slots.insert(app.id, unique.size());
            unique.append(app);
            continue;
        }
        DetectedApp& first = unique[*slot];
        first.isRunning = first.isRunning || app.isRunning;
        fillGap(first.pid, app.pid);
        first.isProxy = first.isProxy || app.isProxy;
        fillGap(first.installURL, app.installURL);
        appendMissing(first.runtimeKinds, app.runtimeKinds);
        appendMissing(first.modelIDs, app.modelIDs);
    }
    std::stable_sort(unique.begin(), unique.end(), [](const DetectedApp& left, const DetectedApp& right) {
        return left.name < right.name;
    });
    return unique;
}

void DetectionEngine::reconcileOwnership(QList<DetectedModel>& models, QList<DetectedApp>& apps) {
    QHash<QString, QString> ownerByModel;
    for (const DetectedApp& app : std::as_const(apps)) {
        if (!app.bundleID)
            continue;
        for (const QString& modelID : app.modelIDs)
            ownerByModel.insert(modelID, *app.bundleID);
    }

    for (DetectedModel& model : models) {
        if (model.ownerBundleID) {
            ownerByModel.insert(model.id, *model.ownerBundleID);
            continue;
        }
        const auto claimed = ownerByModel.constFind(model.id);
        if (claimed != ownerByModel.constEnd()) {
            model.ownerBundleID = *claimed;
            continue;
        }
        const DetectedApp* candidate = nullptr;
        int candidates = 0;
        for (const DetectedApp& app : std::as_const(apps)) {
            if (!app.isProxy && app.runtimeKinds.contains(model.runtime)) {
                candidate = &app;
                ++candidates;
            }
        }
        if (candidates == 1 && candidate->bundleID) {
            model.ownerBundleID = candidate->bundleID;
            ownerByModel.insert(model.id, *candidate->bundleID);
        }
    }

    QHash<QString, QStringList> modelsByOwner;
    for (auto it = ownerByModel.cbegin(); it != ownerByModel.cend(); ++it)
        modelsByOwner[it.value()].append(it.key());
    QSet<QString> listed;
    for (const DetectedModel& model : std::as_const(models))
        listed.insert(model.id);
    for (DetectedApp& app : apps) {
        if (app.bundleID) {
            QStringList owned = modelsByOwner.value(*app.bundleID);
            // Hash order is arbitrary; keep the added ids in a stable order.
            owned.sort();
            appendMissing(app.modelIDs, owned);
        }
        // An application lists only models the snapshot holds: one the size or ignore filter removed,
        // or one merged into another source's record, is not there to show or act on.
        app.modelIDs.removeIf([&](const QString& id) { return !listed.contains(id); });
    }
}

} // namespace tarnwell
