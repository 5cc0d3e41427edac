#pragma once

#include "watchers/MemoryGrowthGuard.h"

#include <QFuture>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace tarnwell {

class AlertBadgeUpdating;
class AlertNotifying;
class AnalyticsTracking;
class AppPreferences;
class ModelActionService;

// Runs the runaway-memory guard on every sample: asks the growth guard for an assessment, passes it
// through the alert policy, publishes it for the banner and the Activity screen, mirrors its state on
// the menu-bar badge, notifies under the master switch and quiet hours, and unloads an Ollama model
// automatically (at most once per model per episode) when the user allowed it. An episode runs from
// the first non-calm pass until the guard calms down or is switched off. Lives on the main thread.
class MemoryGuardController : public QObject {
    Q_OBJECT

public:
    static constexpr double cooldownSeconds = 1800;

    // `notifier` and `badge` may be null. `unloadService` performs the automatic unloads. Everything must
    // outlive the controller.
    MemoryGuardController(std::unique_ptr<MemoryGrowthGuardAssessing> assessor, AlertNotifying* notifier,
                          const AppPreferences& prefs, AlertBadgeUpdating* badge,
                          ModelActionService& unloadService, AnalyticsTracking& analytics,
                          QObject* parent = nullptr);
    ~MemoryGuardController() override;

    // One pass, `now` being the clock read just before the call. The assessment, the policy and the
    // published state are settled before the first wait; the future finishes once the notification and
    // the automatic unload, if any, are done.
    QFuture<void> ingest(const EngineSnapshot& snapshot, const QDateTime& now);

    const MemoryGuardAssessment& activeAssessment() const { return activeAssessment_; }
    const MemoryGuardAlertState& alertState() const { return alertState_; }
    const std::optional<EngineSnapshot>& previousSnapshot() const { return previousSnapshot_; }
    bool didRequestAuthorization() const { return didRequestAuthorization_; }
    const QSet<QString>& autoUnloadedThisEpisode() const { return autoUnloadedThisEpisode_; }
    bool wasShowingWarning() const { return wasShowingWarning_; }

Q_SIGNALS:
    void activeAssessmentChanged();
    void alertStateChanged();
    void previousSnapshotChanged();
    void didRequestAuthorizationChanged();
    void autoUnloadedThisEpisodeChanged();
    void wasShowingWarningChanged();

private:
    QFuture<void> notify(const MemoryGuardAssessment& assessment, const QDateTime& now);
    QFuture<void> requestAuthorizationIfNeeded();
    QFuture<void> autoUnload(const MemoryGuardAssessment& assessment, const EngineSnapshot& snapshot);
    void calmDown();
    void updateWarningFlag();

    void setActiveAssessment(const MemoryGuardAssessment& assessment);
    void setAlertState(const MemoryGuardAlertState& state);
    void setPreviousSnapshot(const EngineSnapshot& snapshot);
    void setAutoUnloadedThisEpisode(const QSet<QString>& ids);
    void setWasShowingWarning(bool value);

    std::unique_ptr<MemoryGrowthGuardAssessing> assessor_;
    AlertNotifying* notifier_;
    const AppPreferences& prefs_;
    AlertBadgeUpdating* badge_;
    ModelActionService& unloadService_;
    AnalyticsTracking& analytics_;

    std::optional<EngineSnapshot> previousSnapshot_;
    MemoryGuardAlertState alertState_;
    bool didRequestAuthorization_ = false;
    QSet<QString> autoUnloadedThisEpisode_;
    bool wasShowingWarning_ = false;
    MemoryGuardAssessment activeAssessment_ = MemoryGuardAssessment::watching();
};

} // namespace tarnwell
