#pragma once

#include "detection/DetectionRecords.h"
#include "detection/ModelDependencyEdge.h"
#include "telemetry/analytics/AnalyticsTokens.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tarnwell {

// Why a model on disk is proposed for the Trash; also the order of the groups in a plan.
enum class ReclaimGroupKind { neverRun, staleUnused, duplicates };

inline constexpr std::array<ReclaimGroupKind, 3> allReclaimGroupKinds{
    ReclaimGroupKind::neverRun, ReclaimGroupKind::staleUnused, ReclaimGroupKind::duplicates};

// The case name ("neverRun"), which is also the group's identity.
QString rawValue(ReclaimGroupKind kind);
// The title over the group's candidates ("Not observed in use").
QString sectionTitle(ReclaimGroupKind kind);
// The summary card's title and symbol ("Not observed", "moon.zzz").
QString cardTitle(ReclaimGroupKind kind);
QString cardSymbol(ReclaimGroupKind kind);

// How safe it is to move a candidate's files to the Trash. Combined by severity, which is not the
// declaration order: safe < review < unknown < protected.
enum class ReclaimSafetyStatus { safe, review, protected_, unknown };

inline constexpr std::array<ReclaimSafetyStatus, 4> allReclaimSafetyStatuses{
    ReclaimSafetyStatus::safe, ReclaimSafetyStatus::review, ReclaimSafetyStatus::protected_,
    ReclaimSafetyStatus::unknown};

// "safe", "review", "protected", "unknown".
QString rawValue(ReclaimSafetyStatus status);
// The more severe of the two.
ReclaimSafetyStatus combined(ReclaimSafetyStatus a, ReclaimSafetyStatus b);
// What the usage events carry: safe is high, review medium, protected and unknown low.
AnalyticsConfidence analyticsConfidence(ReclaimSafetyStatus status);

// How sure the planner is that a duplicate is a copy. Only name similarity is ever claimed.
enum class DuplicateCertainty { none, nameSimilar, exactUnknown };
QString rawValue(DuplicateCertainty certainty);

// What the files on disk say about a candidate beyond the scan's records.
struct ReclaimStoreFacts {
    // Set when the file or its folder belongs to another user: such a model is never offered.
    std::optional<QString> otherUsersStoreReason;
    // The model's weights file is also another listed model's (Ollama tags share their blobs): moving
    // the model takes only its manifest while the other still names the file.
    bool sharesWeightsWithAnotherModel = false;
    // Another listed model is this file under another name (a hard link): moving this name frees
    // nothing while the other stays.
    bool isAnotherNameOfAListedFile = false;

    friend bool operator==(const ReclaimStoreFacts&, const ReclaimStoreFacts&) = default;
};

// The rating of one candidate, with the reasons the rows and the confirmation show.
struct ReclaimConfidence {
    static inline const QString protectedReason = QStringLiteral("You marked this model as protected.");
    static inline const QString noPathReason =
        QStringLiteral("On-disk path is unknown \u2014 Tarnwell won\u2019t propose deleting it.");
    static inline const QString loadedReason =
        QStringLiteral("Loaded in memory right now \u2014 unload or quit first is safer.");
    static inline const QString sharedWeightsReason = QStringLiteral(
        "Shares its weights file with another Ollama model \u2014 the file stays until every model using it "
        "goes.");
    static inline const QString anotherNameReason = QStringLiteral(
        "The same file as another listed model \u2014 frees nothing until every name of it goes.");
    static inline const QString ownerUnclearReason = QStringLiteral("Owner is unclear \u2014 review before removing.");
    static inline const QString nameSimilarReason =
        QStringLiteral("Name-similar duplicate only \u2014 not a verified byte-identical copy.");
    static inline const QString notObservedReason = QStringLiteral("Not observed in use during monitoring.");
    static inline const QString shortWindowReason =
        QStringLiteral("Observation window is still short \u2014 treat as review.");
    static inline const QString noOwnerReason = QStringLiteral("No owner app identified.");
    static inline const QString solidWindowReason =
        QStringLiteral("Not loaded; unused across a solid observation window.");
    static inline const QString pastThresholdReason =
        QStringLiteral("Not loaded; last use is older than your unused threshold.");
    static inline const QString limitedEvidenceReason = QStringLiteral("Limited evidence \u2014 review before removing.");

    ReclaimSafetyStatus status = ReclaimSafetyStatus::safe;
    // In the order the rules added them; never empty.
    QStringList reasons;
    QStringList dependentAppNames;
    bool isSharedModel = false;
    DuplicateCertainty duplicateCertainty = DuplicateCertainty::none;
    std::optional<int> observationDays;

    friend bool operator==(const ReclaimConfidence&, const ReclaimConfidence&) = default;

    // Rates `model` as a candidate of `kind`. `edge` is the model's dependency edge among `apps`; when
    // absent it is built from them. `now` dates the "Last observed loaded" reason.
    static ReclaimConfidence evaluate(const DetectedModel& model, ReclaimGroupKind kind,
                                      const QList<DetectedApp>& apps, std::optional<int> observationDays,
                                      const QSet<QString>& protectedIDs,
                                      const std::optional<ModelDependencyEdge>& edge, const QDateTime& now,
                                      const ReclaimStoreFacts& facts = {});
};

inline size_t qHash(ReclaimGroupKind kind, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(kind), seed);
}
inline size_t qHash(ReclaimSafetyStatus status, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(status), seed);
}

} // namespace tarnwell
