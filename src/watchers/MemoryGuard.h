#pragma once

#include "detection/DetectionRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tarnwell {

// The runaway-memory guard's severity, ordered: a later case is a worse state.
enum class MemoryGuardState { watching, growing, warning, critical };
// What the user can do about the model the guard speaks of.
enum class MemoryGuardActionHint { none, unloadAvailable, quitOnly };
// How eagerly growth counts; scales the growth thresholds.
enum class MemoryGuardSensitivity { conservative, balanced, sensitive };

const std::array<MemoryGuardState, 4>& allMemoryGuardStates();
const std::array<MemoryGuardSensitivity, 3>& allMemoryGuardSensitivities();
// The stored forms are the case names; the inverses are exact and case-sensitive.
QString storedValue(MemoryGuardState state);
QString storedValue(MemoryGuardActionHint hint);
QString storedValue(MemoryGuardSensitivity sensitivity);
std::optional<MemoryGuardState> memoryGuardStateFromStoredValue(const QString& text);
std::optional<MemoryGuardActionHint> memoryGuardActionHintFromStoredValue(const QString& text);
std::optional<MemoryGuardSensitivity> memoryGuardSensitivityFromStoredValue(const QString& text);
double multiplier(MemoryGuardSensitivity sensitivity);

inline size_t qHash(MemoryGuardState state, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(state), seed);
}

// The guard's thresholds. Rates are bytes per second before the sensitivity scales them; the two
// footprint limits are never scaled.
struct MemoryGuardConfig {
    bool isEnabled = true;
    MemoryGuardSensitivity sensitivity = MemoryGuardSensitivity::conservative;
    int minSamples = 4;
    double minWindowSeconds = 45.0;
    quint64 minAbsoluteGrowthBytes = 419'430'400;
    double growingBytesPerSecond = 2'621'440.0;
    double warningBytesPerSecond = 6'291'456.0;
    double criticalBytesPerSecond = 20'971'520.0;
    quint64 warningFootprintBytes = 12'884'901'888;
    quint64 criticalFootprintBytes = 25'769'803'776;
    double hysteresisHoldSeconds = 60.0;
    double idleWhileAllocatingSeconds = 600.0;

    static const MemoryGuardConfig& defaultConfig();
    // The least growth after scaling, truncated to whole bytes.
    quint64 scaledMinAbsoluteGrowthBytes() const;

    friend bool operator==(const MemoryGuardConfig&, const MemoryGuardConfig&) = default;
};

// One reading of one process.
struct MemoryFootprintSample {
    quint64 physicalFootprint = 0;
    quint64 residentMemory = 0;
    double cpuPercent = 0;
    QDateTime sampledAt;
    // The size the runtime reported for the model that led to this reading.
    std::optional<quint64> loadedSizeBytes;

    friend bool operator==(const MemoryFootprintSample&, const MemoryFootprintSample&) = default;
};

// The model an assessment speaks of.
struct MemoryGuardSubject {
    QString modelID;
    QString modelName;
    std::optional<QString> ownerAppName;
    Runtime runtime = Runtime::unknown;
    std::optional<qint32> pid;
    // The physical footprint of the newest sample.
    quint64 footprintBytes = 0;

    friend bool operator==(const MemoryGuardSubject&, const MemoryGuardSubject&) = default;
};

// The result of one guard pass, with the sentences that describe it.
struct MemoryGuardAssessment {
    MemoryGuardState state = MemoryGuardState::watching;
    std::optional<MemoryGuardSubject> subject;
    QStringList reasons;
    MemoryGuardActionHint recommendedActionHint = MemoryGuardActionHint::none;

    // Every calm result is exactly this value: no subject, no reasons, no hint.
    static MemoryGuardAssessment watching() { return {}; }

    // The reasons as one paragraph.
    QString reasonText() const;
    // The body of the guard's notification.
    QString notificationBody() const;
    // The banner's sentence.
    QString summary() const;
    // The advice line for the model with this id; absent unless the assessment is about it and not calm.
    std::optional<QString> actionAdvice(const QString& modelID) const;

    friend bool operator==(const MemoryGuardAssessment&, const MemoryGuardAssessment&) = default;
};

} // namespace tarnwell
