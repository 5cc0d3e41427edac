/*
 * Helpers that let adapter tests compare lists of models as plain lists of ids and build a process
 * sample in one call. The id lists keep the order and the duplicates of their input.
 */
#pragma once

#include "detection/DetectionRecords.h"

#include <QStringList>

namespace tarnwell::testing {

inline QStringList idsOf(const QList<DetectedModel>& models) {
    QStringList ids;
    for (const DetectedModel& model : models)
        ids.append(model.id);
    return ids;
}

inline QStringList loadedIDsOf(const QList<DetectedModel>& models) {
    QStringList ids;
    for (const DetectedModel& model : models) {
        if (model.isLoaded)
            ids.append(model.id);
    }
    return ids;
}

// The footprint and bundle id may be left out, and then count as 0 and none.
inline ProcessSample process(qint32 id, const QString& name, const QString& path, quint64 footprint = 0,
                             std::optional<QString> bundleID = std::nullopt) {
    ProcessSample sample;
    sample.id = id;
    sample.name = name;
    sample.executablePath = path;
    sample.physicalFootprint = footprint;
    sample.bundleID = std::move(bundleID);
    return sample;
}

} // namespace tarnwell::testing
