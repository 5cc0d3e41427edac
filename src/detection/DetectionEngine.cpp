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
#include <QVarLengthArray>
#include <QWaitCondition>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace tarnwell {

namespace {

// Appends each value of `from` that `into` does not hold yet, in `from`'s order, each once. What `into`
// holds is looked up in a set: one application may be credited with tens of thousands of models.
template <typename T> void appendMissing(QList<T>& into, const QList<T>& from) {
    if (from.isEmpty())
        return;
    QSet<T> held(into.cbegin(), into.cend());
    held.reserve(into.size() + from.size());
    for (const T& value : from) {
        if (!held.contains(value)) {
            held.insert(value);
            into.append(value);
        }
    }
}

template <typename Optional> void fillGap(Optional& field, const Optional& other) {
    if (!field)
        field = other;
}

// A record's place with the first code units of its id packed into numbers that compare as the units
// do (an id that ends early padded with zeros): sorting many of these touches the ids themselves only
// where the packed units tie.
struct IDOrderKey {
    static constexpr qsizetype packedUnits = 12;
    std::array<quint64, packedUnits / 4> units{};
    qsizetype index = 0;

    IDOrderKey(const QString& id, qsizetype place) : index(place) {
        const qsizetype count = std::min(id.size(), packedUnits);
        const QChar* data = id.constData();
        for (qsizetype unit = 0; unit < count; ++unit)
            units[std::size_t(unit / 4)] |= quint64(data[unit].unicode()) << (48 - 16 * (unit % 4));
    }
};

// The records' places in the order of their ids, ties in the records' order.
std::vector<IDOrderKey> orderByID(const QList<DetectedModel>& models) {
    std::vector<IDOrderKey> order;
    order.reserve(std::size_t(models.size()));
    for (qsizetype index = 0; index < models.size(); ++index)
        order.emplace_back(models.at(index).id, index);
    std::sort(order.begin(), order.end(), [&models](const IDOrderKey& left, const IDOrderKey& right) {
        if (left.units != right.units)
            return left.units < right.units;
        const int byID = QString::compare(models.at(left.index).id, models.at(right.index).id);
        return byID != 0 ? byID < 0 : left.index < right.index;
    });
    return order;
}

// Puts the records in the given order (order[place] is where the record for `place` is now), each moved
// along one cycle of the order rather than swapped over and over as a sort of the records would.
void putInOrder(QList<DetectedModel>& models, std::vector<qsizetype> order) {
    // A place done points at itself.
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

// Of a process, what the live state of the models inside applications chooses by.
ProcessSample asChosenFrom(const ProcessSample& process) {
    ProcessSample chosen;
    chosen.id = process.id;
    chosen.name = process.name;
    chosen.executablePath = process.executablePath;
    chosen.bundleID = process.bundleID;
    chosen.physicalFootprint = process.physicalFootprint;
    chosen.startTime = process.startTime;
    return chosen;
}

// Of a process, what an owner guess reads of the one that loaded a model.
ProcessSample asGuessedFrom(const ProcessSample& process) {
    ProcessSample guessed;
    guessed.id = process.id;
    guessed.executablePath = process.executablePath;
    guessed.bundleID = process.bundleID;
    return guessed;
}

// The processes with the given ids, the first of each as the owner guesses take it, as they read them.
QList<ProcessSample> guessedProcesses(const QList<ProcessSample>& processes, const QList<qint32>& ids) {
    QList<ProcessSample> found;
    if (ids.isEmpty())
        return found;
    QHash<qint32, const ProcessSample*> byID;
    for (const ProcessSample& process : processes) {
        if (!byID.contains(process.id))
            byID.insert(process.id, &process);
    }
    for (const qint32 id : ids) {
        const ProcessSample* process = byID.value(id);
        found.append(process ? asGuessedFrom(*process) : ProcessSample{});
    }
    return found;
}

// The source of an id as a view into it ("gguf" of "gguf/..."); the whole id when it has no slash.
QStringView sourceView(const QString& modelID) {
    const qsizetype slash = modelID.indexOf(QLatin1Char('/'));
    return slash < 0 ? QStringView(modelID) : QStringView(modelID).first(slash);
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

    // What the steps after the adapters made of one scan's lists and what else they read. A scan whose
    // adapters hand back the very same lists (an unchanged tree's walk hands back its last result) and
    // whose other readings match takes the result over instead of merging and annotating every record
    // again; so an unchanged home costs a scan no work per record, and its snapshot holds the last
    // snapshot's very list. Kept only from a scan that was not abandoned and in which every folder answered.
    struct StepsMemo {
        // The inputs: each adapter's lists in the adapters' order, then those of the models inside
        // applications, and the settings. Of an adapter that gives its results a revision only that is
        // kept (its lists are empty here): it hands back that revision while its lists stay the same.
        QList<QList<DetectedModel>> adapterModels;
        QList<WalkedFiles> adapterWalks;
        QList<quint64> adapterRevisions;
        QList<DetectedModel> bundled;
        QList<DetectedModel> unclaimed;
        DetectionSettings settings;
        // The paths no walk of the scan met, each as the merge resolved it: asked again, they are few.
        QList<std::pair<QString, QString>> resolvedPaths;
        // One merged record per owner they name: all the installed applications are looked up by.
        QList<DetectedModel> ownerSamples;
        // The applications as the ownership step met them.
        QList<DetectedApp> filteredApps;
        // The processes as the live state chose among them; none when it marked nothing.
        std::optional<QList<ProcessSample>> liveStateProcesses;
        // No guesses when every model had an owner; else the index they were made with, the pids unowned
        // models name and those processes as the guesses read them.
        bool allOwned = true;
        std::shared_ptr<const OwnerGuessSource::Index> index;
        QList<qint32> guessPIDs;
        QList<ProcessSample> guessProcesses;
        // The records whose file no walk met, with the facts gathered for them: asked again, they are few.
        QList<DetectedModel> factsProbe;
        std::optional<quint64> lastUseRevision;
        // The result.
        QList<DetectedModel> models;
        QList<DetectedApp> apps;
    };

    EngineSnapshot scan(const Scan& ticket);
    // `heldRevisions`: for each adapter, the revision of the result whose lists the last memo was made
    // of (0: none).
    QList<AdapterResult> runAdapters(const AdapterList& adapters, const QList<ProcessSample>& processes,
                                     const QList<quint64>& heldRevisions);
    QList<DetectedModel> unclaimedModels(const ScanTime& now, Renewals& renewals);
    std::shared_ptr<const OwnerGuessSource::Index> ownerIndex(const ScanTime& now, Renewals& renewals);
    bool stillHolds(const StepsMemo& last, const QList<ProcessSample>& processes, const ScanTime& now,
                    Renewals& renewals);
    void keepSteps(StepsMemo steps, const Scan& ticket);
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
    std::shared_ptr<const StepsMemo> lastSteps;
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

std::shared_ptr<FolderWalkGate> DetectionEngine::folderWalks() const {
    return state_->parts.folderWalks;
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
    std::shared_ptr<const StepsMemo> last;
    {
        QMutexLocker lock(&mutex);
        last = lastSteps;
    }
    const AdapterList adapters = activeAdapters(parts.networkAdapters, settings, parts.ggufScanner);
    QList<quint64> heldRevisions(adapters.size(), 0);
    if (last && last->adapterRevisions.size() == adapters.size())
        heldRevisions = last->adapterRevisions;
    QList<AdapterResult> results = runAdapters(adapters, processes, heldRevisions);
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

    QList<DetectedApp> reportedApps;
    QList<OtherUsersModelStore> stores;
    for (const AdapterResult& result : std::as_const(results)) {
        reportedApps += result.apps;
        stores += result.otherUsersStores;
    }
    stores = deduplicateStores(stores);
    noteUnreadableStores(stores);
    QList<DetectedApp> apps = deduplicateApps(reportedApps + runningKnownApps);
    // With the installed applications some model names as its owner, filtered.
    const auto withInstalledApps = [&](const QList<DetectedModel>& named) {
        QList<DetectedApp> all = apps;
        if (parts.knownApps) {
            const QList<DetectedApp> installed = parts.knownApps->installedApps(named, all);
            if (!installed.isEmpty())
                all = deduplicateApps(all + installed);
        }
        return filterApps(all, settings);
    };

    // A scan in which a folder did not answer left its models out: it is neither compared nor kept.
    // Lists handed back as they were compare at once: QList and QHash answer == for shared data first.
    const bool remembers = notAnswering.isEmpty();
    bool sameInputs = remembers && last && last->settings == settings && last->adapterModels.size() == results.size() &&
                      bundled == last->bundled && unclaimed == last->unclaimed;
    for (qsizetype index = 0; sameInputs && index < results.size(); ++index) {
        const AdapterResult& result = results.at(index);
        sameInputs = result.revision != 0 ? result.revision == last->adapterRevisions.at(index)
                                          : last->adapterRevisions.at(index) == 0 &&
                                                result.models == last->adapterModels.at(index) &&
                                                result.walkedFiles == last->adapterWalks.at(index);
    }
    if (sameInputs) {
        paths::ResolvedPaths resolvedPaths;
        sameInputs = std::all_of(last->resolvedPaths.cbegin(), last->resolvedPaths.cend(), [&](const auto& path) {
            return resolvedPaths.of(path.first) == path.second;
        });
    }
    QList<DetectedModel> models;
    bool reused = false;
    if (sameInputs) {
        QList<DetectedApp> filteredApps = withInstalledApps(last->ownerSamples);
        if (filteredApps == last->filteredApps && stillHolds(*last, processes, now, renewals)) {
            models = last->models;
            apps = last->apps;
            reused = true;
        }
    }

    std::optional<StepsMemo> steps;
    if (!reused) {
        steps.emplace();
        steps->settings = settings;
        steps->bundled = bundled;
        steps->unclaimed = unclaimed;
        QList<DetectedModel> reported;
        WalkedFiles walked;
        qsizetype reportedCount = bundled.size() + unclaimed.size();
        for (AdapterResult& result : results) {
            result.makeListsIfLeftOut();
            reportedCount += result.models.size();
        }
        reported.reserve(reportedCount);
        for (AdapterResult& result : results) {
            steps->adapterRevisions.append(result.revision);
            steps->adapterModels.append(result.revision != 0 ? QList<DetectedModel>() : result.models);
            steps->adapterWalks.append(result.revision != 0 ? WalkedFiles() : result.walkedFiles);
            reported += std::move(result.models);
            // The room of the records moved out goes now, not with the results at the end of the scan: a
            // large walk's list takes as much as the merged one.
            result.models = QList<DetectedModel>();
            if (walked.isEmpty())
                walked = std::move(result.walkedFiles);
            else
                walked.insert(result.walkedFiles);
        }
        reported += std::move(bundled);
        reported += std::move(unclaimed);
        // Where the paths no walk met lead: kept for the next scan's comparison and handed to the merge,
        // which then asks the file system nothing more.
        QHash<QString, QString> unmet;
        paths::ResolvedPaths resolvedPaths;
        for (const DetectedModel& model : std::as_const(reported)) {
            if (model.diskPath && !walked.contains(*model.diskPath) && !unmet.contains(*model.diskPath)) {
                const QString resolved = resolvedPaths.of(*model.diskPath);
                unmet.insert(*model.diskPath, resolved);
                steps->resolvedPaths.append({*model.diskPath, resolved});
            }
        }
        models = deduplicate(std::move(reported), walked, unmet);
        QSet<QString> owners;
        for (const DetectedModel& model : std::as_const(models)) {
            if (model.ownerBundleID && !owners.contains(*model.ownerBundleID)) {
                owners.insert(*model.ownerBundleID);
                steps->ownerSamples.append(model);
            }
        }
        apps = withInstalledApps(models);
        models = filterModels(std::move(models), settings);
        steps->filteredApps = apps;
        reconcileOwnership(models, apps);
        if (parts.liveState) {
            const QList<DetectedModel> unmarked = models;
            models = parts.liveState->resolve(std::move(models), apps, processes);
            // It wrote nothing: the processes made no difference.
            if (!models.isSharedWith(unmarked)) {
                QList<ProcessSample> chosen;
                chosen.reserve(processes.size());
                for (const ProcessSample& process : processes)
                    chosen.append(asChosenFrom(process));
                steps->liveStateProcesses = std::move(chosen);
            }
        }
        if (parts.ownerGuesses) {
            QSet<qint32> loadingUnowned;
            for (const DetectedModel& model : std::as_const(models)) {
                if (model.ownerBundleID)
                    continue;
                steps->allOwned = false;
                if (model.loadedByPID)
                    loadingUnowned.insert(*model.loadedByPID);
            }
            if (!steps->allOwned) {
                steps->index = ownerIndex(now, renewals);
                steps->guessPIDs = QList<qint32>(loadingUnowned.cbegin(), loadingUnowned.cend());
                std::sort(steps->guessPIDs.begin(), steps->guessPIDs.end());
                steps->guessProcesses = guessedProcesses(processes, steps->guessPIDs);
                if (steps->index)
                    models = parts.ownerGuesses->apply(*steps->index, processes, std::move(models));
            }
        }
        if (parts.fileFacts) {
            models = parts.fileFacts->gather(std::move(models), walked);
            for (const DetectedModel& model : std::as_const(models)) {
                if (model.diskPath && !model.diskPath->isEmpty() && !walked.contains(*model.diskPath)) {
                    DetectedModel probe;
                    probe.diskPath = model.diskPath;
                    probe.fileFacts = model.fileFacts;
                    steps->factsProbe.append(std::move(probe));
                }
            }
        }
    }
    keep(std::move(renewals), ticket);

    EngineSnapshot snapshot;
    // An abandoned scan records no use: later scans have recorded theirs already.
    if (ticket.isAbandoned(*this))
        return snapshot;
    QDateTime monitoringStartedAt;
    if (parts.lastUse) {
        if (!reused)
            models = parts.lastUse->annotate(std::move(models), now.wall);
        monitoringStartedAt = parts.lastUse->monitoringStartedAt();
    } else {
        QMutexLocker lock(&mutex);
        if (!firstScanAt)
            firstScanAt = now.wall;
        monitoringStartedAt = *firstScanAt;
    }

    if (steps) {
        // Equal to the last result: the last snapshot's very list, so whoever compares it learns so at once.
        if (last && models == last->models)
            models = last->models;
        steps->lastUseRevision = parts.lastUse ? parts.lastUse->revision() : std::nullopt;
        steps->models = models;
        steps->apps = apps;
        if (remembers)
            keepSteps(std::move(*steps), ticket);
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
                                                         const QList<ProcessSample>& processes,
                                                         const QList<quint64>& heldRevisions) {
    // One slot per adapter, filled by its own task: results come out in the adapters' fixed order
    // whatever order they finish in, so the merge that follows picks the same record every scan.
    std::vector<AdapterResult> results(static_cast<std::size_t>(adapters.size()));
    QList<QFuture<void>> running;
    running.reserve(adapters.size());
    for (qsizetype index = 0; index < adapters.size(); ++index) {
        AdapterResult* slot = &results[static_cast<std::size_t>(index)];
        const quint64 held = heldRevisions.value(index);
        running.append(QtConcurrent::run(&adapterPool, [&processes, slot, held, adapter = adapters[index]] {
            try {
                *slot = adapter->detectSince(processes, held);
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

std::shared_ptr<const OwnerGuessSource::Index> DetectionEngine::State::ownerIndex(const ScanTime& now,
                                                                                 Renewals& renewals) {
    if (renewals.index)
        return renewals.index->index;
    std::shared_ptr<const OwnerGuessSource::Index> renewed;
    {
        QMutexLocker lock(&mutex);
        if (installedAppIndexCache && isFresh(installedAppIndexCache->at, now))
            return installedAppIndexCache->index;
        if (installedAppIndexCache)
            renewed = installedAppIndexCache->index;
    }
    std::shared_ptr<const OwnerGuessSource::Index> index = parts.ownerGuesses->buildIndex();
    // Built again the same, the index it renews stays: the steps kept with it still hold, and are not
    // run again over every model each time the index is renewed.
    if (index && renewed && renewed->sameAs(*index))
        index = std::move(renewed);
    renewals.index = IndexCache{index, now.monotonic};
    return index;
}

bool DetectionEngine::State::stillHolds(const StepsMemo& last, const QList<ProcessSample>& processes,
                                        const ScanTime& now, Renewals& renewals) {
    if (last.liveStateProcesses) {
        if (last.liveStateProcesses->size() != processes.size())
            return false;
        for (qsizetype index = 0; index < processes.size(); ++index) {
            if (asChosenFrom(processes.at(index)) != last.liveStateProcesses->at(index))
                return false;
        }
    }
    if (parts.ownerGuesses && !last.allOwned) {
        if (ownerIndex(now, renewals) != last.index)
            return false;
        if (guessedProcesses(processes, last.guessPIDs) != last.guessProcesses)
            return false;
    }
    if (parts.fileFacts && !last.factsProbe.isEmpty()) {
        const QList<DetectedModel> probe = parts.fileFacts->gather(last.factsProbe, {});
        for (qsizetype index = 0; index < probe.size(); ++index) {
            if (probe.at(index).fileFacts != last.factsProbe.at(index).fileFacts)
                return false;
        }
    }
    if (parts.lastUse) {
        const std::optional<quint64> revision = parts.lastUse->revision();
        if (!revision || revision != last.lastUseRevision)
            return false;
    }
    return true;
}

void DetectionEngine::State::keepSteps(StepsMemo steps, const Scan& ticket) {
    QMutexLocker lock(&mutex);
    if (!ticket.abandoned)
        lastSteps = std::make_shared<const StepsMemo>(std::move(steps));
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

QList<DetectedModel> DetectionEngine::deduplicate(QList<DetectedModel> models, const WalkedFiles& walked,
                                                  const QHash<QString, QString>& resolved) {
    // Works in place on the records and their places: a scan's records are many and large, and a new
    // list of them is fresh memory to fill. The one sort by id both finds the records of one id and gives
    // the order of the result.
    const std::vector<IDOrderKey> byID = orderByID(models);

    // One record per id: the first of each id stays in its place and every later one is merged into it,
    // in the records' order. `rank` is the place of a kept record's id among the ids.
    std::vector<qsizetype> rank(std::size_t(models.size()), -1);
    const auto sameID = [&models](const IDOrderKey& left, const IDOrderKey& right) {
        return left.units == right.units && models.at(left.index).id == models.at(right.index).id;
    };
    qsizetype ids = 0;
    for (std::size_t at = 0; at < byID.size(); ++ids) {
        const IDOrderKey& first = byID[at];
        rank[std::size_t(first.index)] = ids;
        for (++at; at < byID.size() && sameID(byID[at], first); ++at)
            models[first.index] = merge(models.at(first.index), models.at(byID[at].index));
    }

    // Two records whose files resolve to one place are one model when different sources found them (a
    // GGUF file in LM Studio's folder). Within one source they stay apart: Ollama's tags of one weights
    // blob are separate models that share a file. A record joins the first holder of its file that has
    // no record of its own source yet.
    struct Holder {
        qsizetype slot;
        // The next holder of the same file; -1 for none.
        qsizetype next = -1;
        // A few at most: one a source, each by its place in `sources`. Filled when a second record
        // comes to the file: most files have one.
        QVarLengthArray<qsizetype, 4> sources = {};
    };
    std::vector<Holder> holders;
    // By the resolved file: one more than the place of its first holder, 0 for none yet.
    QHash<QString, qsizetype> firstHolder;
    firstHolder.reserve(models.size());
    // The sources met, few.
    QStringList sources;
    const auto sourceNumber = [&sources](const QString& modelID) {
        const QStringView source = sourceView(modelID);
        const qsizetype known = sources.indexOf(source);
        if (known >= 0)
            return known;
        sources.append(source.toString());
        return sources.size() - 1;
    };
    paths::ResolvedPaths resolvedPaths;
    qsizetype kept = 0;
    for (qsizetype index = 0; index < models.size(); ++index) {
        if (rank[std::size_t(index)] < 0)
            continue;
        DetectedModel& model = models[index];
        if (model.diskPath) {
            // A walk of this scan met the file in its folder, which it reached through no link: the path
            // is resolved already. Where another path leads the caller may have found this scan.
            const auto known = resolved.constFind(*model.diskPath);
            qsizetype& first = firstHolder[walked.contains(*model.diskPath) ? *model.diskPath
                                           : known != resolved.cend()       ? *known
                                                                            : resolvedPaths.of(*model.diskPath)];
            qsizetype last = -1;
            qsizetype joined = -1;
            qsizetype source = -1;
            for (qsizetype holder = first - 1; holder >= 0; holder = holders[std::size_t(holder)].next) {
                last = holder;
                Holder& candidate = holders[std::size_t(holder)];
                // Nothing merged into it yet: its record's id is still the one it came with.
                if (candidate.sources.isEmpty())
                    candidate.sources.append(sourceNumber(models.at(candidate.slot).id));
                if (source < 0)
                    source = sourceNumber(model.id);
                if (!candidate.sources.contains(source)) {
                    joined = holder;
                    break;
                }
            }
            if (joined >= 0) {
                Holder& holder = holders[std::size_t(joined)];
                DetectedModel& held = models[holder.slot];
                held = merge(held, model);
                // The loaded one of the two gives the merged record its id.
                if (held.id == model.id)
                    rank[std::size_t(holder.slot)] = rank[std::size_t(index)];
                holder.sources.append(source);
                continue;
            }
            holders.push_back(Holder{kept});
            const qsizetype added = qsizetype(holders.size()) - 1;
            if (last >= 0) {
                // A later holder of a file: its source is known, and the next record of the file asks.
                holders.back().sources.append(source);
                holders[std::size_t(last)].next = added;
            } else {
                first = added + 1;
            }
        }
        if (kept != index) {
            models[kept] = std::move(model);
            rank[std::size_t(kept)] = rank[std::size_t(index)];
        }
        ++kept;
    }
    models.resize(kept);
    rank.resize(std::size_t(kept));

    // Sorted by id: the kept records in the order of their ids' ranks.
    std::vector<qsizetype> slotOfRank(std::size_t(ids), -1);
    for (qsizetype slot = 0; slot < kept; ++slot)
        slotOfRank[std::size_t(rank[std::size_t(slot)])] = slot;
    slotOfRank.erase(std::remove(slotOfRank.begin(), slotOfRank.end(), qsizetype(-1)), slotOfRank.end());
    putInOrder(models, std::move(slotOfRank));
    return models;
}

QString DetectionEngine::sourceOf(const QString& modelID) {
    return sourceView(modelID).toString();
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

    // The applications that serve a runtime, the same for every model of it: asked once per runtime.
    struct Servers {
        const DetectedApp* candidate = nullptr;
        int candidates = 0;
    };
    QHash<Runtime, Servers> serversByRuntime;
    const auto serversOf = [&](Runtime runtime) {
        auto known = serversByRuntime.constFind(runtime);
        if (known == serversByRuntime.constEnd()) {
            Servers servers;
            for (const DetectedApp& app : std::as_const(apps)) {
                if (!app.isProxy && app.runtimeKinds.contains(runtime)) {
                    servers.candidate = &app;
                    ++servers.candidates;
                }
            }
            known = serversByRuntime.insert(runtime, servers);
        }
        return *known;
    };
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
        const Servers servers = serversOf(model.runtime);
        if (servers.candidates == 1 && servers.candidate->bundleID) {
            model.ownerBundleID = servers.candidate->bundleID;
            ownerByModel.insert(model.id, *servers.candidate->bundleID);
        }
    }

    QHash<QString, QStringList> modelsByOwner;
    for (auto it = ownerByModel.cbegin(); it != ownerByModel.cend(); ++it)
        modelsByOwner[it.value()].append(it.key());
    QSet<QString> named;
    for (DetectedApp& app : apps) {
        if (app.bundleID) {
            QStringList owned = modelsByOwner.value(*app.bundleID);
            // Hash order is arbitrary; keep the added ids in a stable order.
            owned.sort();
            appendMissing(app.modelIDs, owned);
        }
        for (const QString& id : std::as_const(app.modelIDs))
            named.insert(id);
    }
    // An application lists only models the snapshot holds: one the size or ignore filter removed, or one
    // merged into another source's record, is not there to show or act on. The applications name few
    // models, and a scan may hold many: only the named ones are looked for.
    QSet<QString> listed;
    if (!named.isEmpty()) {
        for (const DetectedModel& model : std::as_const(models)) {
            if (named.contains(model.id))
                listed.insert(model.id);
        }
    }
    for (DetectedApp& app : apps)
        app.modelIDs.removeIf([&](const QString& id) { return !listed.contains(id); });
}

} // namespace tarnwell
