#include "monitoring/ModelLifecycleTracker.h"

#include "monitoring/TextOrder.h"
#include "platform/Paths.h"

#include <QSet>

#include <algorithm>

namespace tarnwell {

namespace {

// A stored date later than `now` (the clock was set back) gives a negative age and always passes.
bool isLessThanSecondsBefore(const QDateTime& date, const QDateTime& now, qint64 seconds) {
    return date.msecsTo(now) < seconds * 1000;
}

} // namespace

void ModelLifecycleTracker::update(const EngineSnapshot& snapshot, const QDateTime& now) {
    update(snapshot, now, [](const QString& path) { return paths::resolved(path); });
}

void ModelLifecycleTracker::update(const EngineSnapshot& snapshot, const QDateTime& now,
                                   const PathResolver& resolve) {
    // Each id's first model, by its place in the scan: the scan's list is kept as it is (shared, not
    // copied), which matters with thousands of models every sample.
    const QList<DetectedModel>& models = snapshot.models;
    QHash<QString, qsizetype> current;
    current.reserve(models.size());
    QSet<Runtime> runtimes;
    QSet<QString> paths;
    for (qsizetype i = 0; i < models.size(); ++i) {
        const DetectedModel& model = models.at(i);
        // The first of two models with one id keeps the place; the later still counts below.
        if (!current.contains(model.id))
            current.insert(model.id, i);
        runtimes.insert(model.runtime);
        if (model.diskPath)
            paths.insert(resolve(*model.diskPath));
    }

    // A file in a folder that does not answer is left out of the scan, not gone.
    const auto inFolderNotAnswering = [&snapshot](const QString& path) {
        return std::any_of(snapshot.notAnsweringFolders.cbegin(), snapshot.notAnsweringFolders.cend(),
                           [&path](const QString& folder) { return paths::isSameOrInside(path, folder); });
    };
    if (hasBaseline_) {
        for (auto it = previousIndex_.cbegin(); it != previousIndex_.cend(); ++it) {
            const DetectedModel& previous = previousModels_.at(it.value());
            // Never a file on disk, still listed under another id, or its whole runtime went quiet
            // (a stopped server, a source switched off): not removed.
            if (current.contains(it.key()) || !previous.diskPath ||
                paths.contains(resolve(*previous.diskPath)) || !runtimes.contains(previous.runtime))
                continue;
            if (inFolderNotAnswering(*previous.diskPath) || inFolderNotAnswering(resolve(*previous.diskPath)))
                continue;
            removed_.insert(it.key(),
                            RemovedModel{it.key(), previous.name, previous.runtime, previous.quantization,
                                         previous.ownerBundleID, previous.diskSize, now});
        }
        for (auto it = current.cbegin(); it != current.cend(); ++it) {
            const auto previous = previousIndex_.constFind(it.key());
            if (previous != previousIndex_.cend() && previousModels_.at(*previous).isLoaded && !models.at(*it).isLoaded)
                closedAt_.insert(it.key(), now);
        }
    }

    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        removed_.remove(it.key());
        if (models.at(*it).isLoaded)
            closedAt_.remove(it.key());
    }
    closedAt_.removeIf([&current](const auto& entry) { return !current.contains(entry.key()); });

    removed_.removeIf([&now](const auto& entry) {
        return !isLessThanSecondsBefore(entry.value().removedAt, now, removedWindowSeconds);
    });
    closedAt_.removeIf([&now](const auto& entry) {
        return !isLessThanSecondsBefore(entry.value(), now, closedWindowSeconds);
    });

    previousModels_ = models;
    previousIndex_ = std::move(current);
    hasBaseline_ = true;
}

QList<ModelLifecycleTracker::RemovedModel>
ModelLifecycleTracker::recentlyRemoved(const QDateTime& now) const {
    QList<RemovedModel> list;
    for (const RemovedModel& model : removed_) {
        if (isLessThanSecondsBefore(model.removedAt, now, removedWindowSeconds))
            list.append(model);
    }
    std::sort(list.begin(), list.end(), [](const RemovedModel& a, const RemovedModel& b) {
        if (a.removedAt != b.removedAt)
            return a.removedAt > b.removedAt;
        return codePointLess(a.id, b.id);
    });
    return list;
}

QMap<QString, QDateTime> ModelLifecycleTracker::recentlyClosed(const QDateTime& now) const {
    QMap<QString, QDateTime> closed;
    for (auto it = closedAt_.cbegin(); it != closedAt_.cend(); ++it) {
        if (isLessThanSecondsBefore(it.value(), now, closedWindowSeconds))
            closed.insert(it.key(), it.value());
    }
    return closed;
}

} // namespace tarnwell
