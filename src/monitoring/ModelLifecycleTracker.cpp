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
    QHash<QString, DetectedModel> current;
    QSet<Runtime> runtimes;
    QSet<QString> paths;
    for (const DetectedModel& model : snapshot.models) {
        // The first of two models with one id keeps the place; the later still counts below.
        if (!current.contains(model.id))
            current.insert(model.id, model);
        runtimes.insert(model.runtime);
        if (model.diskPath)
            paths.insert(resolve(*model.diskPath));
    }

    if (hasBaseline_) {
        for (auto it = previousByID_.cbegin(); it != previousByID_.cend(); ++it) {
            const DetectedModel& previous = it.value();
            // Never a file on disk, still listed under another id, or its whole runtime went quiet
            // (a stopped server, a source switched off): not removed.
            if (current.contains(it.key()) || !previous.diskPath ||
                paths.contains(resolve(*previous.diskPath)) || !runtimes.contains(previous.runtime))
                continue;
            removed_.insert(it.key(),
                            RemovedModel{it.key(), previous.name, previous.runtime, previous.quantization,
                                         previous.ownerBundleID, previous.diskSize, now});
        }
        for (auto it = current.cbegin(); it != current.cend(); ++it) {
            const auto previous = previousByID_.constFind(it.key());
            if (previous != previousByID_.cend() && previous->isLoaded && !it->isLoaded)
                closedAt_.insert(it.key(), now);
        }
    }

    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        removed_.remove(it.key());
        if (it->isLoaded)
            closedAt_.remove(it.key());
    }
    closedAt_.removeIf([&current](const auto& entry) { return !current.contains(entry.key()); });

    removed_.removeIf([&now](const auto& entry) {
        return !isLessThanSecondsBefore(entry.value().removedAt, now, removedWindowSeconds);
    });
    closedAt_.removeIf([&now](const auto& entry) {
        return !isLessThanSecondsBefore(entry.value(), now, closedWindowSeconds);
    });

    previousByID_ = std::move(current);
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
