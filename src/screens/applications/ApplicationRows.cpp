#include "screens/applications/ApplicationRows.h"

#include "telemetry/analytics/AnalyticsRuntimeFamily.h"
#include "ui/SharedTexts.h"

#include <QCollator>
#include <QSet>

namespace tarnwell {

ApplicationStatus evaluateApplicationStatus(const DetectedApp& app, const QList<DetectedModel>& ownModels) {
    if (app.isRunning) {
        for (const DetectedModel& model : ownModels) {
            if (model.isLoaded)
                return ApplicationStatus::runningWithModel;
        }
        return ApplicationStatus::runningIdle;
    }
    return app.runtimeKinds.contains(Runtime::ollama) ? ApplicationStatus::serverStopped
                                                      : ApplicationStatus::installedNotRunning;
}

bool countsAsRunning(ApplicationStatus status) {
    return status == ApplicationStatus::runningWithModel || status == ApplicationStatus::runningIdle;
}

ApplicationStatusLook applicationStatusLook(ApplicationStatus status) {
    switch (status) {
    case ApplicationStatus::runningWithModel:
        return {QStringLiteral("Running \u00b7 model loaded"), &Palette::okDot, 1.0};
    case ApplicationStatus::runningIdle:
        return {QStringLiteral("Running \u00b7 idle"), &Palette::warnDot, 1.0};
    case ApplicationStatus::serverStopped:
        return {QStringLiteral("Server stopped"), &Palette::text3, 0.4};
    case ApplicationStatus::installedNotRunning:
        break;
    }
    return {QStringLiteral("Installed"), &Palette::text3, 0.4};
}

QList<DetectedModel> ApplicationRow::ownedModels(const DetectedApp& app, const QList<DetectedModel>& models) {
    const QSet<QString> listed(app.modelIDs.cbegin(), app.modelIDs.cend());
    QList<DetectedModel> owned;
    for (const DetectedModel& model : models) {
        const bool sameBundle = app.bundleID && model.ownerBundleID && *app.bundleID == *model.ownerBundleID;
        if (sameBundle || listed.contains(model.id))
            owned.append(model);
    }
    return owned;
}

ApplicationRow ApplicationRow::make(const DetectedApp& app, const QList<DetectedModel>& models) {
    ApplicationRow row;
    row.id = app.id;
    row.app = app;
    row.models = ownedModels(app, models);
    row.status = evaluateApplicationStatus(app, row.models);
    row.modelsOnDisk = int(row.models.size());
    // Tags of one Ollama blob take its room once.
    row.diskUsed = onDiskTotal(row.models);
    for (const DetectedModel& model : std::as_const(row.models)) {
        if (model.isLoaded)
            ++row.loadedCount;
        if (model.lastUsed && (!row.lastUsed || *model.lastUsed > *row.lastUsed))
            row.lastUsed = model.lastUsed;
    }
    return row;
}

QList<ApplicationRow> ApplicationRow::rows(const QList<DetectedApp>& apps, const QList<DetectedModel>& models) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // True when a goes before b; false also for rows no step separates.
    const auto before = [&collator](const ApplicationRow& a, const ApplicationRow& b) {
        const bool aRuns = countsAsRunning(a.status);
        if (aRuns != countsAsRunning(b.status))
            return aRuns;
        if (a.diskUsed != b.diskUsed)
            return a.diskUsed > b.diskUsed;
        if (a.app.name != b.app.name)
            return collator.compare(a.app.name, b.app.name) < 0;
        return a.id < b.id;
    };

    QList<ApplicationRow> sorted;
    sorted.reserve(apps.size());
    // Names equal but for letter case are never separated while identical names are ordered by id, so
    // the order is not a strict weak one and std::stable_sort's result would be undefined. Each row
    // instead moves up past the rows it goes before and stops at the first it does not: ties keep the
    // scan's order, and that is well defined for any comparison. A scan lists tens of applications.
    for (const DetectedApp& app : apps) {
        ApplicationRow row = make(app, models);
        qsizetype at = sorted.size();
        while (at > 0 && before(row, sorted.at(at - 1)))
            --at;
        sorted.insert(at, std::move(row));
    }
    return sorted;
}

QString applicationsSubtitle(bool hasLoadedOnce, qsizetype rowCount) {
    if (!hasLoadedOnce)
        return QStringLiteral("Scanning\u2026");
    if (rowCount == 1)
        return QStringLiteral("One local-AI app detected");
    if (rowCount == 0)
        return QStringLiteral("No local-AI apps detected");
    return QString::number(rowCount) + QStringLiteral(" local-AI apps detected");
}

ApplicationsListFace applicationsListFace(bool hasLoadedOnce, qsizetype rowCount) {
    if (!hasLoadedOnce)
        return ApplicationsListFace::scanning;
    return rowCount == 0 ? ApplicationsListFace::empty : ApplicationsListFace::table;
}

std::optional<AnalyticsEvent> applicationOpenedEvent(const std::optional<QString>& before,
                                                     const std::optional<QString>& after,
                                                     const QList<ApplicationRow>& rows) {
    if (!after || after == before)
        return std::nullopt;
    for (const ApplicationRow& row : rows) {
        if (row.id == *after)
            return AnalyticsEvent::applicationDetailOpened(analyticsRuntimeOf(row.app));
    }
    return std::nullopt;
}

QString applicationRuntimesText(const QList<Runtime>& runtimeKinds) {
    QStringList labels;
    for (Runtime runtime : runtimeKinds)
        labels.append(displayName(runtime));
    return labels.join(QStringLiteral(" \u00b7 "));
}

namespace {

// The folder that holds a file or folder: the path without its last component ("/a/b" for "/a/b/c"
// and "/a/b/c/"; "/" for "/c"). Empty for a path that names no folder.
QString containingFolder(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// "/a/b" as {"/", "a", "b"}: the root is the first component.
QStringList pathComponents(const QString& path) {
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    components.append(path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    return components;
}

} // namespace

std::optional<QString> applicationModelFolder(const QList<DetectedModel>& models) {
    QStringList folders;
    for (const DetectedModel& model : models) {
        if (!model.diskPath)
            continue;
        const QString folder = containingFolder(*model.diskPath);
        if (!folder.isEmpty())
            folders.append(folder);
    }
    if (folders.isEmpty())
        return std::nullopt;
    if (std::all_of(folders.cbegin(), folders.cend(), [&](const QString& folder) { return folder == folders.first(); }))
        return folders.first();

    QStringList shared = pathComponents(folders.first());
    for (const QString& folder : std::as_const(folders)) {
        const QStringList components = pathComponents(folder);
        qsizetype common = 0;
        while (common < shared.size() && common < components.size() && shared[common] == components[common])
            ++common;
        shared = shared.mid(0, common);
    }
    // The root alone (or nothing in common) says nothing about where the models are kept.
    if (shared.size() < 2 || shared.first() != QLatin1String("/"))
        return std::nullopt;
    return QLatin1Char('/') + shared.mid(1).join(QLatin1Char('/'));
}

} // namespace tarnwell
