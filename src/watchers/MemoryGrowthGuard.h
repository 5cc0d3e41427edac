#pragma once

#include "monitoring/SystemMemorySnapshot.h"
#include "watchers/MemoryGuard.h"

#include <QHash>

namespace tarnwell {

class SystemMemoryReading;
class UserDefaults;

// The footprint samples of the processes that hold loaded models, oldest first, at most `capacity` per
// process.
struct MemoryFootprintHistory {
    QHash<qint32, QList<MemoryFootprintSample>> samplesByPID;
    int capacity = 48;

    // Adds one sample; the oldest ones go once the process holds more than `capacity`.
    void append(const MemoryFootprintSample& sample, qint32 pid);
    // One sample per loaded model that names a process of the snapshot, stamped `now`; a process no
    // loaded model points at is forgotten, so one that drops out for a pass starts again from nothing.
    void ingest(const EngineSnapshot& snapshot, const QDateTime& now);

    friend bool operator==(const MemoryFootprintHistory&, const MemoryFootprintHistory&) = default;
};

// How the guard controller runs the guard. Calls come one at a time, in time order.
class MemoryGrowthGuardAssessing {
public:
    virtual ~MemoryGrowthGuardAssessing() = default;
    virtual MemoryGuardAssessment assess(const std::optional<EngineSnapshot>& previous,
                                         const EngineSnapshot& current, const QDateTime& now) = 0;
};

// The runaway-memory guard: judges every loaded model from its process's footprint history, reports the
// worst, and holds a higher state for a while before it reports a lower one, so the state does not flap.
// Keeps its own memory between passes and ignores the previous snapshot it is handed.
class LiveMemoryGrowthGuard : public MemoryGrowthGuardAssessing {
public:
    // Both must outlive the guard. The swap reading is taken once per pass; the on/off switch is read
    // from the user defaults on every pass.
    LiveMemoryGrowthGuard(const SystemMemoryReading& swapReader, const UserDefaults& defaults,
                          MemoryGuardConfig thresholds = MemoryGuardConfig::defaultConfig());

    MemoryGuardAssessment assess(const std::optional<EngineSnapshot>& previous, const EngineSnapshot& current,
                                 const QDateTime& now) override;

    const MemoryFootprintHistory& history() const { return history_; }
    MemoryGuardState previousState() const { return previousState_; }

    static inline const QString stillWatchingReason =
        QStringLiteral("Still watching after a recent warning \u2014 waiting for growth to settle.");

private:
    MemoryGuardAssessment evaluate(const DetectedModel& model, const QList<MemoryFootprintSample>& samples,
                                   const EngineSnapshot& snapshot, const SystemMemorySnapshot& system,
                                   const MemoryGuardConfig& config, const QDateTime& now) const;

    const SystemMemoryReading& swapReader_;
    const UserDefaults& defaults_;
    MemoryFootprintHistory history_;
    std::optional<SystemMemorySnapshot> previousSystem_;
    MemoryGuardState previousState_ = MemoryGuardState::watching;
    std::optional<QDateTime> stateEnteredAt_;
    const MemoryGuardConfig thresholds_;
};

// The alert policy's memory: the last state it saw and when it last let a notification through.
struct MemoryGuardAlertState {
    struct Outcome {
        enum class Kind { active, disabled, calm };
        Kind kind = Kind::calm;
        // Only for `active`.
        MemoryGuardAssessment assessment;
        bool shouldNotify = false;
        bool shouldAutoUnload = false;

        static Outcome disabled() { return {Kind::disabled, {}, false, false}; }
        static Outcome calm() { return {Kind::calm, {}, false, false}; }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    MemoryGuardState lastState = MemoryGuardState::watching;
    std::optional<QDateTime> lastFired;

    // Notifies on every change into or between warning and critical, and again for an unchanged severe
    // state once the cool-down has passed since the last notification; growing never notifies.
    Outcome evaluate(const MemoryGuardAssessment& assessment, bool guardEnabled, bool alertsEnabled,
                     bool autoUnloadEnabled, const QDateTime& now, double cooldownSeconds);

    friend bool operator==(const MemoryGuardAlertState&, const MemoryGuardAlertState&) = default;
};

using MemoryGuardAlertOutcome = MemoryGuardAlertState::Outcome;

} // namespace tarnwell
