/*
 * Works out from one model and its snapshot's applications who owns the model, who else may use it
 * and how sure that is, then puts it into words. make() does the matching and calls
 * composeExplanation() for the sentence; the two notes are worded on request from the finished
 * edge's fields.
 */
#include "detection/ModelDependencyEdge.h"

#include <QSet>

#include <algorithm>

namespace tarnwell {

namespace {

const QString separator = QStringLiteral(", ");
const QString arrow = QStringLiteral(" \u2192 ");

// Identifiers match only when both are present and equal. Letting two absent identifiers match would
// hand a model without owner to the first application that has no identifier.
bool sameIdentifier(const std::optional<QString>& a, const std::optional<QString>& b) {
    return a.has_value() && b.has_value() && *a == *b;
}

} // namespace

QString storedValue(AttributionConfidence confidence) {
    switch (confidence) {
    case AttributionConfidence::verified:
        return QStringLiteral("verified");
    case AttributionConfidence::likely:
        return QStringLiteral("likely");
    case AttributionConfidence::unknown:
        break;
    }
    // Reached for unknown, and for a value outside the enumerators, so the function returns a text
    // in either case.
    return QStringLiteral("unknown");
}

std::optional<AttributionConfidence> attributionConfidenceFromStoredValue(const QString& text) {
    for (const auto confidence :
         {AttributionConfidence::verified, AttributionConfidence::likely, AttributionConfidence::unknown}) {
        // Reading compares against what storedValue() writes, so the two directions cannot drift
        // apart. The match is exact: "Likely" gives nothing.
        if (storedValue(confidence) == text)
            return confidence;
    }
    return std::nullopt;
}

QJsonValue toJson(AttributionConfidence confidence) {
    return storedValue(confidence);
}

std::optional<AttributionConfidence> attributionConfidenceFromJson(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return attributionConfidenceFromStoredValue(value.toString());
}

ModelDependencyEdge ModelDependencyEdge::make(const DetectedModel& model, const QList<DetectedApp>& apps) {
    const DetectedApp* owner = nullptr;
    QSet<QString> dependents;
    for (const DetectedApp& app : apps) {
        // The first application with the owner's identifier becomes the owner; later ones with the
        // same identifier are skipped too, so they never count as dependents.
        if (sameIdentifier(app.bundleID, model.ownerBundleID)) {
            if (!owner)
                owner = &app;
            continue;
        }
        const bool lists = app.modelIDs.contains(model.id);
        // A listed model counts whether or not the application runs; a proxy counts only while it
        // runs and handles the model's runtime.
        const bool proxies = app.isProxy && app.isRunning && app.runtimeKinds.contains(model.runtime);
        if (lists || proxies)
            dependents.insert(app.name);
    }
    // Dependents are kept by name, so an entry with another identifier but the owner's name would
    // show the owner as sharing with itself.
    if (owner)
        dependents.remove(owner->name);
    // A set has no fixed order; sorting gives equal input equal edges and the same sentence.
    QStringList names(dependents.cbegin(), dependents.cend());
    std::sort(names.begin(), names.end());

    ModelDependencyEdge edge;
    edge.modelID = model.id;
    edge.runtime = model.runtime;
    edge.ownerAppName = owner ? std::optional<QString>(owner->name) : std::nullopt;
    edge.ownerBundleID = model.ownerBundleID;
    edge.isShared = !names.isEmpty();
    // Sharing outranks a named owner: with one dependent left the edge is likely, even if the
    // model names its owner. With none, the identifier alone makes it verified, though
    // ownerAppName may be absent.
    if (edge.isShared)
        edge.confidence = AttributionConfidence::likely;
    else
        edge.confidence =
            model.ownerBundleID ? AttributionConfidence::verified : AttributionConfidence::unknown;
    edge.dependentAppNames = names;
    edge.explanation = composeExplanation(model, edge.ownerAppName, names, edge.confidence);
    return edge;
}

QString ModelDependencyEdge::composeExplanation(const DetectedModel& model,
                                                const std::optional<QString>& ownerName,
                                                const QStringList& dependentNames,
                                                AttributionConfidence confidence) {
    const QString label = displayName(model.runtime);
    if (ownerName && !dependentNames.isEmpty())
        return *ownerName + QStringLiteral(" owns this ") + label + QStringLiteral(" model; ") +
               dependentNames.join(separator) + QStringLiteral(" may also use it.");
    if (ownerName)
        return *ownerName + arrow + label + arrow + model.name;
    if (!dependentNames.isEmpty())
        return dependentNames.join(separator) + QStringLiteral(" can use this ") + label +
               QStringLiteral(" model (shared runtime).");
    if (confidence == AttributionConfidence::unknown)
        return label + QStringLiteral(" model ") + model.name + QStringLiteral(" \u2014 owning app unknown.");
    // No name and no dependents, yet not unknown: from make(), the model names an owner that is
    // not among the applications.
    return label + arrow + model.name;
}

std::optional<QString> ModelDependencyEdge::linkedAppsNote() const {
    if (!isShared || dependentAppNames.isEmpty())
        return std::nullopt;
    return QStringLiteral("Also linked to ") + dependentAppNames.join(separator) + QLatin1Char('.');
}

std::optional<QString> ModelDependencyEdge::sharingNote() const {
    const QString label = displayName(runtime);
    if (!isShared) {
        if (confidence == AttributionConfidence::unknown)
            return QStringLiteral("Owning app is unclear \u2014 review before removing.");
        return std::nullopt;
    }
    const QString joined = dependentAppNames.join(separator);
    // The joined text can be empty although the edge is shared, as when the single dependent's
    // name is empty; the general sentence below then serves.
    if (!joined.isEmpty())
        return QStringLiteral("Also usable by ") + joined + QStringLiteral(" via ") + label +
               QLatin1Char('.');
    return QStringLiteral("Several apps may share this ") + label + QStringLiteral(" model.");
}

} // namespace tarnwell
