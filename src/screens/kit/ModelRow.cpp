#include "screens/kit/ModelRow.h"

namespace tarnwell {

OwnerNames ModelRow::ownerNamesByBundleID(const QList<DetectedApp>& apps) {
    OwnerNames names;
    names.reserve(apps.size());
    for (const DetectedApp& app : apps) {
        if (app.bundleID)
            names.insert(*app.bundleID, app.name);
    }
    return names;
}

std::optional<QString> ModelRow::ownerName(const DetectedModel& model, const OwnerNames& names) {
    if (!model.ownerBundleID)
        return std::nullopt;
    const auto found = names.constFind(*model.ownerBundleID);
    if (found == names.constEnd())
        return std::nullopt;
    return *found;
}

QList<ModelRow> ModelRow::rows(const QList<DetectedModel>& models, const OwnerNames& names) {
    QList<ModelRow> result;
    result.reserve(models.size());
    for (const DetectedModel& model : models)
        result.append(ModelRow{model.id, model, ownerName(model, names)});
    return result;
}

QList<ModelRow> ModelRow::rows(const EngineSnapshot& snapshot) {
    return rows(snapshot.models, ownerNamesByBundleID(snapshot.apps));
}

} // namespace tarnwell
