#include "watchers/MemoryGuardController.h"

#include "actions/ModelActions.h"
#include "preferences/AppPreferences.h"
#include "watchers/AlertBadgeStore.h"
#include "watchers/AlertController.h"
#include "watchers/AsyncSteps.h"
#include "watchers/WatcherAnalytics.h"

namespace tarnwell {

namespace {

bool isWarningBand(MemoryGuardState state) {
    return state == MemoryGuardState::warning || state == MemoryGuardState::critical;
}

AlertNotification guardNotification(const MemoryGuardAssessment& assessment) {
    AlertNotification notification;
    notification.kind = AlertNotification::Kind::runawayMemoryGuard;
    notification.identifier = QStringLiteral("guard|system");
    if (assessment.subject) {
        notification.identifier = QStringLiteral("guard|") + assessment.subject->modelID;
        notification.subjectName = assessment.subject->modelName;
        notification.modelID = assessment.subject->modelID;
        notification.runtime = assessment.subject->runtime;
    }
    notification.guardAssessment = assessment;
    return notification;
}

} // namespace

MemoryGuardController::MemoryGuardController(std::unique_ptr<MemoryGrowthGuardAssessing> assessor,
                                             AlertNotifying* notifier, const AppPreferences& prefs,
                                             AlertBadgeUpdating* badge, ModelActionService& unloadService,
                                             AnalyticsTracking& analytics, QObject* parent)
    : QObject(parent), assessor_(std::move(assessor)), notifier_(notifier), prefs_(prefs), badge_(badge),
      unloadService_(unloadService), analytics_(analytics) {}

MemoryGuardController::~MemoryGuardController() = default;

QFuture<void> MemoryGuardController::ingest(const EngineSnapshot& snapshot, const QDateTime& now) {
    // The guard keeps its footprint history on every pass, whatever the settings, so switching it on can
    // judge at once.
    const MemoryGuardAssessment assessment = assessor_->assess(previousSnapshot_, snapshot, now);

    QList<AsyncStep> steps;
    if (!prefs_.memoryGuardEnabled()) {
        // The policy is not consulted, so it keeps its memory while the guard is off.
        calmDown();
    } else {
        MemoryGuardAlertState policy = alertState_;
        const MemoryGuardAlertOutcome outcome =
            policy.evaluate(assessment, true, prefs_.memoryGuardAlertsEnabled(),
                            prefs_.memoryGuardAutoUnloadEnabled(), now, cooldownSeconds);
        setAlertState(policy);
        if (outcome.kind != MemoryGuardAlertOutcome::Kind::active) {
            calmDown();
        } else {
            setActiveAssessment(outcome.assessment);
            if (badge_)
                badge_->updateGuardState(outcome.assessment.state);
            if (outcome.shouldNotify)
                steps.append([this, active = outcome.assessment, now] { return notify(active, now); });
            if (outcome.shouldAutoUnload)
                steps.append(
                    [this, active = outcome.assessment, snapshot] { return autoUnload(active, snapshot); });
        }
    }
    steps.append([this, snapshot] {
        updateWarningFlag();
        setPreviousSnapshot(snapshot);
        return finishedFuture();
    });
    return runInSequence(this, steps);
}

void MemoryGuardController::calmDown() {
    setActiveAssessment(MemoryGuardAssessment::watching());
    if (badge_)
        badge_->updateGuardState(MemoryGuardState::watching);
    setAutoUnloadedThisEpisode({});
}

QFuture<void> MemoryGuardController::notify(const MemoryGuardAssessment& assessment, const QDateTime& now) {
    if (!prefs_.alertsMasterEnabled() || isInQuietHours(now, prefs_))
        return finishedFuture();
    const AlertNotification notification = guardNotification(assessment);
    trackGuardAlertFired(analytics_, assessment.state);

    const AlertDelivery delivery = prefs_.alertDelivery();
    if (delivery != AlertDelivery::notificationCenter && badge_)
        badge_->recordGuardAlert(assessment);
    if (delivery == AlertDelivery::menuBarBadge)
        return finishedFuture();
    return runInSequence(this, {[this] { return requestAuthorizationIfNeeded(); },
                                [this, notification] {
                                    return notifier_ ? notifier_->deliver(notification) : finishedFuture();
                                }});
}

QFuture<void> MemoryGuardController::requestAuthorizationIfNeeded() {
    if (didRequestAuthorization_)
        return finishedFuture();
    didRequestAuthorization_ = true;
    Q_EMIT didRequestAuthorizationChanged();
    if (!notifier_)
        return finishedFuture();
    // The answer is not needed: the notifier itself delivers only when permitted.
    return afterResult(this, notifier_->requestAuthorization(), [](bool) {});
}

QFuture<void> MemoryGuardController::autoUnload(const MemoryGuardAssessment& assessment,
                                                const EngineSnapshot& snapshot) {
    if (!assessment.subject)
        return finishedFuture();
    const auto model =
        std::find_if(snapshot.models.begin(), snapshot.models.end(),
                     [&](const DetectedModel& m) { return m.id == assessment.subject->modelID; });
    if (model == snapshot.models.end() || autoUnloadedThisEpisode_.contains(model->id))
        return finishedFuture();
    // Marked before the request: a failed unload is not retried in this episode, and a pass that runs
    // while this one waits does not send a second request.
    QSet<QString> unloaded = autoUnloadedThisEpisode_;
    unloaded.insert(model->id);
    setAutoUnloadedThisEpisode(unloaded);
    trackMemoryGuardTriggered(analytics_, MemoryGuardActionTaken::autoUnload);
    return afterResult(this, unloadService_.unload(*model),
                       [this](const ActionOutcome& outcome) { trackUnloadOutcome(analytics_, outcome); });
}

void MemoryGuardController::updateWarningFlag() {
    if (isWarningBand(activeAssessment_.state)) {
        if (!wasShowingWarning_) {
            trackMemoryGuardWarningShown(analytics_);
            setWasShowingWarning(true);
        }
    } else {
        setWasShowingWarning(false);
    }
}

void MemoryGuardController::setActiveAssessment(const MemoryGuardAssessment& assessment) {
    if (assessment == activeAssessment_)
        return;
    activeAssessment_ = assessment;
    Q_EMIT activeAssessmentChanged();
}

void MemoryGuardController::setAlertState(const MemoryGuardAlertState& state) {
    if (state == alertState_)
        return;
    alertState_ = state;
    Q_EMIT alertStateChanged();
}

void MemoryGuardController::setPreviousSnapshot(const EngineSnapshot& snapshot) {
    // Snapshots have no equality of their own; every sample brings a new capture time anyway.
    previousSnapshot_ = snapshot;
    Q_EMIT previousSnapshotChanged();
}

void MemoryGuardController::setAutoUnloadedThisEpisode(const QSet<QString>& ids) {
    if (ids == autoUnloadedThisEpisode_)
        return;
    autoUnloadedThisEpisode_ = ids;
    Q_EMIT autoUnloadedThisEpisodeChanged();
}

void MemoryGuardController::setWasShowingWarning(bool value) {
    if (value == wasShowingWarning_)
        return;
    wasShowingWarning_ = value;
    Q_EMIT wasShowingWarningChanged();
}

} // namespace tarnwell
