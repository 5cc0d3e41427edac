#include "detection/DetectionEngine.h"

#include "detection/linux/LiveProcessSource.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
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
// with that key is merged into it. Records without a key pass unchanged.
template <typename KeyOf> QList<DetectedModel> mergeByKey(const QList<DetectedModel>& models, KeyOf keyOf) {
    QList<DetectedModel> merged;
    merged.reserve(models.size());
    QHash<QString, qsizetype> slots;
    for (const DetectedModel& model : models) {
        const std::optional<QString> key = keyOf(model);
        const auto slot = key ? slots.constFind(*key) : slots.constEnd();
        if (slot != slots.constEnd()) {
            merged[*slot] = DetectionEngine::merge(merged.at(*slot), model);
            continue;
        }
        if (key)
            slots.insert(*key, merged.size());
        merged.append(model);
    }
    return merged;
}

} // namespace

namespace {

DetectionEngine::Parts withProcessSource(DetectionEngine::Parts parts) {
    if (!parts.processSource)
        parts.processSource = std::make_shared<LiveProcessSource>();
    return parts;
}

} // namespace

DetectionEngine::DetectionEngine(const UserDefaults& defaults, const Clock& clock, Parts parts)
    : defaults_(defaults), clock_(clock), parts_(withProcessSource(std::move(parts))),
      processScanner_(*parts_.processSource, clock), queue_(QStringLiteral("tarnwell.detection")) {
    adapterPool_.setObjectName(QStringLiteral("tarnwell.detection.adapters"));
    // Adapters mostly wait on sockets and disks; give each of a scan's adapters a thread of its own.
    adapterPool_.setMaxThreadCount(8);
}

DetectionEngine::~DetectionEngine() {
    queue_.drain();
}

QFuture<EngineSnapshot> DetectionEngine::snapshot() {
    return queue_.submit([this] { return scan(); });
}

EngineSnapshot DetectionEngine::scan() {
    // Every time of the snapshot refers to the start of the scan.
    const ScanTime now{clock_.now(), clock_.monotonic()};
    const DetectionSettings settings = readSettings(defaults_);
    const QList<ProcessSample> processes = processScanner_.sample();

    const QList<AdapterResult> results =
        runAdapters(activeAdapters(parts_.networkAdapters, settings, parts_.ggufScanner), processes);

    QList<DetectedModel> bundled;
    QList<DetectedModel> unclaimed;
    if (settings.enabledSources.contains(DetectionSource::bundledInApp) && parts_.bundledModels) {
        bundled = parts_.bundledModels->scan();
        unclaimed = unclaimedModels(now);
    }
    const QList<DetectedApp> runningKnownApps =
        parts_.knownApps ? parts_.knownApps->runningApps(processes) : QList<DetectedApp>();

    QList<DetectedModel> reported;
    QList<DetectedApp> reportedApps;
    for (const AdapterResult& result : results) {
        reported += result.models;
        reportedApps += result.apps;
    }
    QList<DetectedModel> models = deduplicate(reported + bundled + unclaimed);
    QList<DetectedApp> apps = deduplicateApps(reportedApps + runningKnownApps);
    if (parts_.knownApps) {
        const QList<DetectedApp> installed = parts_.knownApps->installedApps(models, apps);
        if (!installed.isEmpty())
            apps = deduplicateApps(apps + installed);
    }

    models = filterModels(models, settings);
    apps = filterApps(apps, settings);
    reconcileOwnership(models, apps);
    if (parts_.liveState)
        models = parts_.liveState->resolve(std::move(models), apps, processes);
    models = attributeOwners(std::move(models), processes, now);

    QDateTime monitoringStartedAt;
    if (parts_.lastUse) {
        models = parts_.lastUse->annotate(std::move(models), now.wall);
        monitoringStartedAt = parts_.lastUse->monitoringStartedAt();
    } else {
        if (!firstScanAt_)
            firstScanAt_ = now.wall;
        monitoringStartedAt = *firstScanAt_;
    }

    if (parts_.fileFacts)
        models = parts_.fileFacts->gather(std::move(models));

    EngineSnapshot snapshot;
    snapshot.processes = processes;
    snapshot.apps = std::move(apps);
    snapshot.models = std::move(models);
    if (settings.sampleGPUAndANE && parts_.gpuPercent)
        snapshot.systemGPUPercent = parts_.gpuPercent();
    snapshot.capturedAt = now.wall;
    snapshot.monitoringStartedAt = monitoringStartedAt;
    return snapshot;
}

QList<AdapterResult> DetectionEngine::runAdapters(const AdapterList& adapters,
                                                  const QList<ProcessSample>& processes) {
    // One slot per adapter, filled by its own task: results come out in the adapters' fixed order
    // whatever order they finish in, so the merge that follows picks the same record every scan.
    std::vector<AdapterResult> results(static_cast<std::size_t>(adapters.size()));
    QList<QFuture<void>> running;
    running.reserve(adapters.size());
    for (qsizetype index = 0; index < adapters.size(); ++index) {
        AdapterResult* slot = &results[static_cast<std::size_t>(index)];
        running.append(QtConcurrent::run(&adapterPool_, [&processes, slot, adapter = adapters[index]] {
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

bool DetectionEngine::isFresh(std::chrono::nanoseconds at, const ScanTime& now) const {
    // Measured on the monotonic clock, so a wall clock set back cannot keep a cache alive forever.
    return now.monotonic - at < cacheLifetime;
}

QList<DetectedModel> DetectionEngine::unclaimedModels(const ScanTime& now) {
    if (unclaimedModelsCache_ && isFresh(unclaimedModelsCache_->at, now))
        return unclaimedModelsCache_->models;
    QList<DetectedModel> models =
        parts_.bundledModels ? parts_.bundledModels->scanUnclaimed() : QList<DetectedModel>();
    unclaimedModelsCache_ = UnclaimedCache{models, now.monotonic};
    return models;
}

QList<DetectedModel> DetectionEngine::attributeOwners(QList<DetectedModel> models,
                                                      const QList<ProcessSample>& processes,
                                                      const ScanTime& now) {
    if (!parts_.ownerGuesses)
        return models;
    const bool allOwned = std::all_of(models.cbegin(), models.cend(),
                                      [](const DetectedModel& model) { return model.ownerBundleID; });
    if (allOwned)
        return models;
    if (!installedAppIndexCache_ || !isFresh(installedAppIndexCache_->at, now) ||
        !installedAppIndexCache_->index)
        installedAppIndexCache_ = IndexCache{parts_.ownerGuesses->buildIndex(), now.monotonic};
    if (!installedAppIndexCache_->index)
        return models;
    return parts_.ownerGuesses->apply(*installedAppIndexCache_->index, processes, std::move(models));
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

QList<DetectedModel> DetectionEngine::deduplicate(const QList<DetectedModel>& models) {
    const QList<DetectedModel> byID =
        mergeByKey(models, [](const DetectedModel& model) -> std::optional<QString> { return model.id; });

    // Two records whose files resolve to one place are one model when different sources found them (a
    // GGUF file in LM Studio's folder). Within one source they stay apart: Ollama's tags of one weights
    // blob are separate models that share a file. A record joins the first holder of its file that has
    // no record of its own source yet.
    struct Holder {
        qsizetype slot;
        QSet<QString> sources;
    };
    QList<DetectedModel> byFile;
    byFile.reserve(byID.size());
    QHash<QString, QList<Holder>> holders;
    for (const DetectedModel& model : byID) {
        if (!model.diskPath) {
            byFile.append(model);
            continue;
        }
        const QString source = sourceOf(model.id);
        QList<Holder>& ofFile = holders[paths::resolved(*model.diskPath)];
        const auto holder = std::find_if(ofFile.begin(), ofFile.end(),
                                         [&](const Holder& h) { return !h.sources.contains(source); });
        if (holder != ofFile.end()) {
            byFile[holder->slot] = merge(byFile.at(holder->slot), model);
            holder->sources.insert(source);
            continue;
        }
        ofFile.append(Holder{byFile.size(), {source}});
        byFile.append(model);
    }
    std::sort(byFile.begin(), byFile.end(),
              [](const DetectedModel& left, const DetectedModel& right) { return left.id < right.id; });
    return byFile;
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
