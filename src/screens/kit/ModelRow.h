#pragma once

#include "detection/DetectionRecords.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarnwell {

// Application names by bundle identifier, built from the applications of one scan.
using OwnerNames = QHash<QString, QString>;

// One model as the Models screen and the reclaim planner show it: the model of the latest scan and
// the name of the scanned application that owns it.
struct ModelRow {
    QString id;
    DetectedModel model;
    // The name of the scanned application whose bundle identifier is the model's ownerBundleID; absent
    // when the model names no owner or no scanned application carries that identifier. A guess of the
    // owner never fills it.
    std::optional<QString> ownerAppName;

    // The model has files on disk: a path or a measured size is enough.
    bool isOnDisk() const { return isOnDisk(model); }
    static bool isOnDisk(const DetectedModel& model) {
        return model.diskPath.has_value() || model.diskSize.has_value();
    }

    // The applications' names by bundle identifier; a later application with the same identifier wins,
    // one without an identifier adds nothing.
    static OwnerNames ownerNamesByBundleID(const QList<DetectedApp>& apps);
    // The owner name of `model` in `names`, absent when the model names no owner or the table lacks it.
    static std::optional<QString> ownerName(const DetectedModel& model, const OwnerNames& names);
    // One row per model of `models`, in that order.
    static QList<ModelRow> rows(const QList<DetectedModel>& models, const OwnerNames& names);
    // One row per model of the scan, in the scan's order, owners from the scan's applications.
    static QList<ModelRow> rows(const EngineSnapshot& snapshot);

    friend bool operator==(const ModelRow&, const ModelRow&) = default;
};

} // namespace tarnwell
