#include "monitoring/ModelLifecycleTracker.h"

#include "monitoring/TextOrder.h"
#include "platform/Paths.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <type_traits>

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
    // The scan's list is kept as it is (shared, not copied), which matters with thousands of models
    // every sample.
    const QList<DetectedModel>& models = snapshot.models;
    if (hasBaseline_ && updateInPlace(models, now))
        return;

    // Each id's first model, by its place in the scan.
    QHash<QString, qsizetype> current;
    current.reserve(models.size());
    std::array<bool, std::tuple_size_v<std::remove_cvref_t<decltype(allRuntimes())>>> runtimes{};
    for (qsizetype i = 0; i < models.size(); ++i) {
        const DetectedModel& model = models.at(i);
        // The first of two models with one id keeps the place; the later still counts below.
        const qsizetype listed = current.size();
        qsizetype& place = current[model.id];
        if (current.size() != listed)
            place = i;
        runtimes[size_t(model.runtime)] = true;
    }

    if (hasBaseline_) {
        // Never a file on disk, still listed under this id, or its whole runtime went quiet (a stopped
        // server, a source switched off): not removed. The scan's paths are resolved only when a model
        // is left that they may still hold.
        QList<qsizetype> candidates;
        for (qsizetype place = 0; place < previousModels_.size(); ++place) {
            const DetectedModel& previous = previousModels_.at(place);
            if (!previousRepeats_.contains(place) && previous.diskPath && runtimes[size_t(previous.runtime)] &&
                !current.contains(previous.id))
                candidates.append(place);
        }
        if (!candidates.isEmpty()) {
            QSet<QString> paths;
            paths.reserve(models.size());
            for (const DetectedModel& model : models) {
                if (model.diskPath)
                    paths.insert(resolve(*model.diskPath));
            }
            // A file in a folder that does not answer is left out of the scan, not gone.
            const auto inFolderNotAnswering = [&snapshot](const QString& path) {
                return std::any_of(snapshot.notAnsweringFolders.cbegin(), snapshot.notAnsweringFolders.cend(),
                                   [&path](const QString& folder) { return paths::isSameOrInside(path, folder); });
            };
            for (const qsizetype place : std::as_const(candidates)) {
                const DetectedModel& previous = previousModels_.at(place);
                const QString resolved = resolve(*previous.diskPath);
                // Still listed under another id.
                if (paths.contains(resolved))
                    continue;
                if (inFolderNotAnswering(*previous.diskPath) || inFolderNotAnswering(resolved))
                    continue;
                removed_.insert(previous.id, RemovedModel{previous.id, previous.name, previous.runtime,
                                                          previous.quantization, previous.ownerBundleID,
                                                          previous.diskSize, now});
            }
        }
        for (qsizetype place = 0; place < previousModels_.size(); ++place) {
            const DetectedModel& previous = previousModels_.at(place);
            if (!previous.isLoaded || previousRepeats_.contains(place))
                continue;
            const auto listed = current.constFind(previous.id);
            if (listed != current.cend() && !models.at(*listed).isLoaded)
                closedAt_.insert(previous.id, now);
        }
    }

    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        removed_.remove(it.key());
        if (models.at(*it).isLoaded)
            closedAt_.remove(it.key());
    }
    closedAt_.removeIf([&current](const auto& entry) { return !current.contains(entry.key()); });
    dropExpired(now);

    previousModels_ = models;
    previousRepeats_.clear();
    for (qsizetype place = 0; place < models.size(); ++place) {
        if (current.value(models.at(place).id) != place)
            previousRepeats_.insert(place);
    }
    hasBaseline_ = true;
}

std::optional<DetectedModel> ModelLifecycleTracker::previousModel(const QString& id) const {
    const auto found = std::find_if(previousModels_.cbegin(), previousModels_.cend(),
                                    [&id](const DetectedModel& model) { return model.id == id; });
    return found == previousModels_.cend() ? std::nullopt : std::optional(*found);
}

bool ModelLifecycleTracker::updateInPlace(const QList<DetectedModel>& models, const QDateTime& now) {
    // The last scan's own list: nothing listed changed.
    if (!models.isSharedWith(previousModels_)) {
        // The same ids in the same places keep the index; then only a model whose loaded state changed
        // can change what is kept. Every other fact below held after the last update already: the
        // removed list holds no listed id, and the closed tags only listed ids that are not loaded.
        if (models.size() != previousModels_.size())
            return false;
        QList<qsizetype> changed;
        for (qsizetype i = 0; i < models.size(); ++i) {
            const DetectedModel& model = models.at(i);
            const DetectedModel& previous = previousModels_.at(i);
            if (model.id != previous.id)
                return false;
            if (model.isLoaded != previous.isLoaded)
                changed.append(i);
        }
        for (const qsizetype place : std::as_const(changed)) {
            const DetectedModel& model = models.at(place);
            // A later model with the id of an earlier one counts for nothing here.
            if (previousRepeats_.contains(place))
                continue;
            if (model.isLoaded)
                closedAt_.remove(model.id);
            else
                closedAt_.insert(model.id, now);
        }
        previousModels_ = models;
    }
    dropExpired(now);
    return true;
}

void ModelLifecycleTracker::dropExpired(const QDateTime& now) {
    // Looked through before anything is removed: a tracker copied for a worker shares its tables, and
    // a removal would copy them.
    const auto expiredRemoval = [&now](const RemovedModel& model) {
        return !isLessThanSecondsBefore(model.removedAt, now, removedWindowSeconds);
    };
    const auto expiredClosing = [&now](const QDateTime& closedAt) {
        return !isLessThanSecondsBefore(closedAt, now, closedWindowSeconds);
    };
    if (std::any_of(removed_.cbegin(), removed_.cend(), expiredRemoval))
        removed_.removeIf([&](const auto& entry) { return expiredRemoval(entry.value()); });
    if (std::any_of(closedAt_.cbegin(), closedAt_.cend(), expiredClosing))
        closedAt_.removeIf([&](const auto& entry) { return expiredClosing(entry.value()); });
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
