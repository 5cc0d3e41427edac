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
        // Looked for without writing: the list may be shared, and a write copies it.
        qsizetype candidate = -1;
        bool several = false;
        for (qsizetype index = 0; index < models.size(); ++index) {
            const DetectedModel& model = models.at(index);
            if (model.ownerBundleID != app.bundleID || !model.id.startsWith(QLatin1String("bundled/")) ||
                !app.runtimeKinds.contains(model.runtime))
                continue;
            several = candidate >= 0;
            if (several)
                break;
            candidate = index;
        }
        // With two or more there is no telling which one the application holds.
        if (candidate < 0 || several)
            continue;
        const DetectedModel& found = models.at(candidate);
        const std::optional<qint32> pid = found.loadedByPID ? found.loadedByPID : processID(app, processes);
        if (found.isLoaded && found.loadedByPID == pid)
            continue;
        DetectedModel& loaded = models[candidate];
        loaded.isLoaded = true;
        loaded.loadedByPID = pid;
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
