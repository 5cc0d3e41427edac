#include "adapters/BundledModelLiveStateResolver.h"

#include "adapters/AdapterRecords.h"

namespace tarnwell {

QList<DetectedModel> BundledModelLiveStateResolver::resolve(QList<DetectedModel> models,
                                                            const QList<DetectedApp>& apps,
                                                            const QList<ProcessSample>& processes) const {
    if (models.isEmpty() || apps.isEmpty())
        return models;
    for (const DetectedApp& app : apps) {
        if (!app.isRunning || app.isProxy || !app.bundleID)
            continue;
        DetectedModel* candidate = nullptr;
        bool several = false;
        for (DetectedModel& model : models) {
            if (model.ownerBundleID != app.bundleID || !model.id.startsWith(QLatin1String("bundled/")) ||
                !app.runtimeKinds.contains(model.runtime))
                continue;
            several = candidate != nullptr;
            if (several)
                break;
            candidate = &model;
        }
        // With two or more there is no telling which one the application holds.
        if (!candidate || several)
            continue;
        candidate->isLoaded = true;
        if (!candidate->loadedByPID)
            candidate->loadedByPID = processID(app, processes);
    }
    return models;
}

std::optional<qint32> BundledModelLiveStateResolver::processID(const DetectedApp& app,
                                                               const QList<ProcessSample>& processes) {
    const QString name = app.name.toLower();
    const std::optional<QString> bundleID =
        app.bundleID ? std::optional(app.bundleID->toLower()) : std::nullopt;
    const std::optional<ProcessSample> chosen = heaviestProcess(processes, [&](const ProcessSample& process) {
        if (process.bundleID && bundleID && process.bundleID->toLower() == *bundleID)
            return true;
        return !name.isEmpty() &&
               (process.name.toLower() + QLatin1Char(' ') + process.executablePath.toLower()).contains(name);
    });
    if (!chosen)
        return app.pid;
    return chosen->id;
}

} // namespace tarnwell
