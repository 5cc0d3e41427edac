#pragma once

#include "detection/DetectionRecords.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <functional>
#include <optional>

namespace tarnwell {

// Compares each scan with the one before and derives two short-lived facts: a model that stopped being
// loaded while still listed is recently closed for 300 s, and a model file that vanished from the list
// while its runtime still lists models is recently removed for 1,800 s (not one in a folder the scan
// says did not answer: it was left out, not removed). Kept in memory only.
class ModelLifecycleTracker {
public:
    static constexpr qint64 removedWindowSeconds = 1800;
    static constexpr qint64 closedWindowSeconds = 300;

    // A model that vanished, as it was when last listed.
    struct RemovedModel {
        QString id;
        QString name;
        Runtime runtime = Runtime::unknown;
        std::optional<QString> quantization;
        std::optional<QString> ownerBundleID;
        std::optional<quint64> diskSize;
        QDateTime removedAt;

        friend bool operator==(const RemovedModel&, const RemovedModel&) = default;
    };

    // Feeds one completed sample; `now` is the sample's capture time. The first call only records the
    // baseline. Model files are compared by their resolved paths (paths::resolved).
    void update(const EngineSnapshot& snapshot, const QDateTime& now);
    // The same with the resolution of paths handed in, for a caller that has resolved them elsewhere.
    using PathResolver = std::function<QString(const QString&)>;
    void update(const EngineSnapshot& snapshot, const QDateTime& now, const PathResolver& resolve);

    // The models removed less than 1,800 s before `now`: the latest removal first, ties by id.
    QList<RemovedModel> recentlyRemoved(const QDateTime& now) const;
    // The models closed less than 300 s before `now`, with the time they were seen closed.
    QMap<QString, QDateTime> recentlyClosed(const QDateTime& now) const;

    // The models of the last scan, as it listed them.
    const QList<DetectedModel>& previousModels() const { return previousModels_; }
    // The first model of the last scan with this id, if it listed one. Looked for along the list: an
    // index of every id would be kept between scans for the few times this is asked.
    std::optional<DetectedModel> previousModel(const QString& id) const;
    bool hasBaseline() const { return hasBaseline_; }
    const QHash<QString, RemovedModel>& removed() const { return removed_; }
    const QHash<QString, QDateTime>& closedAt() const { return closedAt_; }

    friend bool operator==(const ModelLifecycleTracker&, const ModelLifecycleTracker&) = default;

private:
    // The update of a scan listing the same ids in the same places as the last (the last scan's own
    // list above all), with work for the models whose loaded state changed alone; false, having
    // changed nothing, for any other scan.
    bool updateInPlace(const QList<DetectedModel>& models, const QDateTime& now);
    void dropExpired(const QDateTime& now);

    QList<DetectedModel> previousModels_;
    // The places in previousModels_ of the models whose id an earlier model of that scan had (rarely
    // any): each id counts once, by its first model. Kept instead of an index of every id, which a large
    // home's scans would hold between them for nothing while the list stays the same.
    QSet<qsizetype> previousRepeats_;
    bool hasBaseline_ = false;
    QHash<QString, RemovedModel> removed_;
    QHash<QString, QDateTime> closedAt_;
};

} // namespace tarnwell
