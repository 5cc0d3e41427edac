#pragma once

#include "detection/DetectionRecords.h"

namespace tarnwell::testing {

// An application record keyed by its bundle identifier (by its name when it has none).
inline DetectedApp detectedApp(const std::optional<QString>& bundleID, const QString& name,
                               const QList<Runtime>& runtimes) {
    DetectedApp app;
    app.id = bundleID.value_or(name);
    app.bundleID = bundleID;
    app.name = name;
    app.runtimeKinds = runtimes;
    return app;
}

inline QStringList modelIDs(const QList<DetectedModel>& models) {
    QStringList ids;
    for (const DetectedModel& model : models)
        ids << model.id;
    return ids;
}

inline QStringList appNames(const QList<DetectedApp>& apps) {
    QStringList names;
    for (const DetectedApp& app : apps)
        names << app.name;
    return names;
}

} // namespace tarnwell::testing
