#include "screens/models/ModelFilter.h"

#include "screens/kit/ModelRow.h"

namespace tarnwell {

QString rawValue(ModelFilter filter) {
    switch (filter) {
    case ModelFilter::all:
        return QStringLiteral("all");
    case ModelFilter::loadedNow:
        return QStringLiteral("loadedNow");
    case ModelFilter::onDisk:
        return QStringLiteral("onDisk");
    case ModelFilter::neverRun:
        return QStringLiteral("neverRun");
    case ModelFilter::duplicates:
        return QStringLiteral("duplicates");
    }
    return {};
}

std::optional<ModelFilter> modelFilterFromRawValue(QStringView raw) {
    for (ModelFilter filter : allModelFilters) {
        if (rawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

QString chipTitle(ModelFilter filter) {
    switch (filter) {
    case ModelFilter::all:
        return QStringLiteral("All");
    case ModelFilter::loadedNow:
        return QStringLiteral("Loaded now");
    case ModelFilter::onDisk:
        return QStringLiteral("On disk");
    case ModelFilter::neverRun:
        return QStringLiteral("Not observed");
    case ModelFilter::duplicates:
        return QStringLiteral("Duplicates");
    }
    return {};
}

QString analyticsValue(ModelFilter filter) {
    switch (filter) {
    case ModelFilter::all:
        return QStringLiteral("all");
    case ModelFilter::loadedNow:
        return QStringLiteral("loaded_now");
    case ModelFilter::onDisk:
        return QStringLiteral("on_disk");
    case ModelFilter::neverRun:
        return QStringLiteral("never_run");
    case ModelFilter::duplicates:
        return QStringLiteral("duplicates");
    }
    return {};
}

bool passesOnItsOwn(ModelFilter filter, const DetectedModel& model) {
    switch (filter) {
    case ModelFilter::all:
        return true;
    case ModelFilter::loadedNow:
        return model.isLoaded;
    case ModelFilter::onDisk:
        return ModelRow::isOnDisk(model);
    case ModelFilter::neverRun:
        return !model.lastUsed.has_value();
    case ModelFilter::duplicates:
        return false;
    }
    return false;
}

QList<DetectedModel> applyFilter(ModelFilter filter, const QList<DetectedModel>& models) {
    if (filter == ModelFilter::duplicates)
        return duplicateModels(models);
    if (filter == ModelFilter::all)
        return models;
    QList<DetectedModel> kept;
    for (const DetectedModel& model : models) {
        if (passesOnItsOwn(filter, model))
            kept.append(model);
    }
    return kept;
}

} // namespace tarnwell
