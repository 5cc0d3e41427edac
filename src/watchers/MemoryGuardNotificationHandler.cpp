#include "watchers/MemoryGuardNotificationHandler.h"

#include "actions/ModelActions.h"
#include "monitoring/ActivityModel.h"
#include "platform/linux/LiveNotificationScheduler.h"
#include "ui/AppNavigation.h"
#include "watchers/AlertNotifications.h"
#include "watchers/AsyncSteps.h"
#include "watchers/WatcherAnalytics.h"

namespace tarnwell {

MemoryGuardNotificationHandler::MemoryGuardNotificationHandler(AnalyticsTracking& analytics,
                                                               AppNavigation& navigation,
                                                               ActivateApplication activateApplication,
                                                               QObject* parent)
    : QObject(parent), analytics_(analytics), navigation_(navigation),
      activateApplication_(std::move(activateApplication)) {}

void MemoryGuardNotificationHandler::configure(ModelActionService& actionService, ActivityModel& activity) {
    actionService_ = &actionService;
    activity_ = &activity;
}

void MemoryGuardNotificationHandler::listenTo(LiveNotificationScheduler& scheduler) {
    connect(&scheduler, &LiveNotificationScheduler::responded, this,
            &MemoryGuardNotificationHandler::onResponded, Qt::UniqueConnection);
}

void MemoryGuardNotificationHandler::onResponded(const NotificationResponse& response) {
    handle(response);
}

QFuture<void> MemoryGuardNotificationHandler::handle(const NotificationResponse& response) {
    const bool dismissed = response.actionIdentifier == NotificationResponse::dismissActionIdentifier;
    trackNotificationResponse(analytics_, response.categoryIdentifier, dismissed);
    if (dismissed)
        return finishedFuture();
    if (response.actionIdentifier == NotificationResponse::defaultActionIdentifier) {
        // Every notification of ours is about a model, so the window opens at Activity; one of a
        // category we do not know only brings the window.
        if (AlertNotification::categoryIdentifiers().contains(response.categoryIdentifier))
            navigation_.select(Screen::activity);
        activate(response);
        return finishedFuture();
    }
    // A response of a category we do not know still runs its guard action.
    const QVariant modelID = response.userInfo.value(AlertNotification::modelIDKey);
    if (modelID.typeId() != QMetaType::QString)
        return finishedFuture();
    return runGuardAction(response, modelID.toString());
}

void MemoryGuardNotificationHandler::activate(const NotificationResponse& response) {
    if (activateApplication_)
        activateApplication_(response.activationToken);
}

QFuture<void> MemoryGuardNotificationHandler::runGuardAction(const NotificationResponse& response,
                                                             const QString& modelID) {
    const QString& actionIdentifier = response.actionIdentifier;
    if (!actionService_ || !activity_)
        return finishedFuture();
    // Both actions act only while the model is still in the latest snapshot.
    const QList<DetectedModel>& models = activity_->snapshot().models;
    const auto model =
        std::find_if(models.begin(), models.end(), [&](const DetectedModel& m) { return m.id == modelID; });
    if (model == models.end())
        return finishedFuture();

    if (actionIdentifier == AlertNotification::unloadActionIdentifier) {
        if (model->runtime != Runtime::ollama)
            return finishedFuture();
        trackMemoryGuardTriggered(analytics_, MemoryGuardActionTaken::notificationUnload);
        // The result goes to analytics only; the next sample shows the model closed.
        return afterResult(this, actionService_->unload(*model),
                           [this](const ActionOutcome& outcome) { trackUnloadOutcome(analytics_, outcome); });
    }
    if (actionIdentifier == AlertNotification::openActivityActionIdentifier) {
        trackMemoryGuardTriggered(analytics_, MemoryGuardActionTaken::notificationOpenActivity);
        navigation_.select(Screen::activity);
        activate(response);
    }
    return finishedFuture();
}

} // namespace tarnwell
