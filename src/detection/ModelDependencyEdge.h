#pragma once

#include "detection/DetectionRecords.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwell {

// How sure an ownership statement is.
enum class AttributionConfidence {
    verified, // the model names its owner and nothing else may use it
    likely,   // other applications may use the model
    unknown,  // the model names no owner and nothing else may use it
};

QString storedValue(AttributionConfidence confidence);
std::optional<AttributionConfidence> attributionConfidenceFromStoredValue(const QString& text);
QJsonValue toJson(AttributionConfidence confidence);
std::optional<AttributionConfidence> attributionConfidenceFromJson(const QJsonValue& value);

// Who owns one model of a snapshot, which other applications may also use it, and one sentence that
// says so. Computed on demand by the memory guard and the reclaim planner; never stored.
struct ModelDependencyEdge {
    QString modelID;
    Runtime runtime = Runtime::unknown;
    // The owning application's name, when it is among the snapshot's applications.
    std::optional<QString> ownerAppName;
    // The model's own owner identifier, whether or not its application was found.
    std::optional<QString> ownerBundleID;
    // Other applications that may use the model: each name once, in ascending order.
    QStringList dependentAppNames;
    bool isShared = false;
    QString explanation;
    AttributionConfidence confidence = AttributionConfidence::unknown;

    friend bool operator==(const ModelDependencyEdge&, const ModelDependencyEdge&) = default;

    // The edge of `model` among the applications of the same snapshot. A model or an application
    // without a bundle identifier never matches another by identifier.
    static ModelDependencyEdge make(const DetectedModel& model, const QList<DetectedApp>& apps);

    // The sentence stored in `explanation`.
    static QString composeExplanation(const DetectedModel& model, const std::optional<QString>& ownerName,
                                      const QStringList& dependentNames, AttributionConfidence confidence);

    // "Also linked to A, B." for a shared edge with dependents; the runaway-memory guard shows it.
    std::optional<QString> linkedAppsNote() const;
    // What the reclaim planner says about sharing before a model is moved to the Trash.
    std::optional<QString> sharingNote() const;
};

} // namespace tarnwell
