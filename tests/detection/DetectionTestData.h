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

// The record with this id, or null.
inline const DetectedModel* findModel(const QList<DetectedModel>& models, const QString& id) {
    for (const DetectedModel& model : models) {
        if (model.id == id)
            return &model;
    }
    return nullptr;
}

inline const DetectedApp* findApp(const QList<DetectedApp>& apps, const QString& id) {
    for (const DetectedApp& app : apps) {
        if (app.id == id)
            return &app;
    }
    return nullptr;
}

} // namespace tarnwell::testing
