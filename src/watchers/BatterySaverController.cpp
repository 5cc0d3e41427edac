#include "watchers/BatterySaverController.h"

#include "actions/ModelActions.h"
#include "platform/BatteryPowerReading.h"
#include "preferences/AppPreferences.h"
#include "watchers/AsyncSteps.h"
#include "watchers/WatcherAnalytics.h"

namespace tarnwell {

BatterySaverController::BatterySaverController(const AppPreferences& prefs, const BatteryPowerReading& power,
                                               ModelActionService& actionService,
                                               AnalyticsTracking& analytics, QObject* parent)
    : QObject(parent), prefs_(prefs), power_(power), actionService_(&actionService), analytics_(analytics) {}

QList<DetectedModel> BatterySaverController::candidates(bool onBattery, bool enabled,
                                                        const QList<DetectedModel>& models) {
    QList<DetectedModel> found;
    if (!onBattery || !enabled)
        return found;
    for (const DetectedModel& model : models) {
        if (model.isLoaded && model.runtime == Runtime::ollama)
            found.append(model);
    }
    return found;
}

void BatterySaverController::setActionService(ModelActionService& service) {
    if (&service == actionService_)
        return;
    actionService_ = &service;
    Q_EMIT actionServiceChanged();
}

QFuture<void> BatterySaverController::evaluate(const EngineSnapshot& snapshot) {
    const bool enabled = prefs_.batterySaverEnabled();
    const bool onBattery = power_.isOnBatteryPower();
    if (!enabled || !onBattery) {
        pausedThisEpisode_.clear();
        Q_EMIT pausedThisEpisodeChanged();
        return finishedFuture();
    }

    QList<DetectedModel> remaining;
    for (const DetectedModel& model : candidates(true, true, snapshot.models)) {
        if (!pausedThisEpisode_.contains(model.id))
            remaining.append(model);
    }
    if (remaining.isEmpty())
        return finishedFuture();

    trackBatterySaverTriggered(analytics_);
    QList<AsyncStep> steps;
    for (const DetectedModel& model : remaining)
        steps.append([this, model] { return unload(model); });
    return runInSequence(this, steps);
}

QFuture<void> BatterySaverController::unload(const DetectedModel& model) {
    // A pass that started while this one waited may have asked for this model already.
    if (pausedThisEpisode_.contains(model.id))
        return finishedFuture();
    // Marked before the request, so neither a failure nor an evaluation that starts meanwhile asks again.
    pausedThisEpisode_.insert(model.id);
    Q_EMIT pausedThisEpisodeChanged();

    return afterResult(this, actionService_->unload(model),
                       [this](const ActionOutcome& outcome) { trackUnloadOutcome(analytics_, outcome); });
}

} // namespace tarnwell
