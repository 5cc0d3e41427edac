#pragma once

#include "platform/NotificationScheduling.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <functional>

namespace tarnwell {

class ActivityModel;
class AnalyticsTracking;
class AppNavigation;
class LiveNotificationScheduler;
class ModelActionService;

// Answers the user's responses to every notification of the application: each click or dismissal is
// counted, and the memory guard's two actions are carried out: "Unload model" unloads the model named
// in the notification when it is an Ollama model still in the latest snapshot, and "Open Activity"
// shows the Activity screen and brings the application to the front, also only while the model is
// still there. A click on a notification itself opens the window at the screen it is about (Activity:
// every notification of ours is about a model), as clicking a notification does on other systems. On
// this desktop notifications always show, also while the application is in front, so there is no
// presentation to decide. Lives on the main thread.
class MemoryGuardNotificationHandler : public QObject {
    Q_OBJECT

public:
    // Brings the main window forward, with the desktop's activation token when the response carries one.
    using ActivateApplication = std::function<void(const QByteArray& activationToken)>;

    // Both references must outlive the handler.
    MemoryGuardNotificationHandler(AnalyticsTracking& analytics, AppNavigation& navigation,
                                   ActivateApplication activateApplication, QObject* parent = nullptr);

    // Stores the two (replacing earlier ones); the application's wiring calls it every time it runs.
    void configure(ModelActionService& actionService, ActivityModel& activity);
    // Answers the responses that come back through this notification service; repeating it is harmless.
    void listenTo(LiveNotificationScheduler& scheduler);

    // One response. Finishes once a guard action, if any, is done.
    QFuture<void> handle(const NotificationResponse& response);

private Q_SLOTS:
    void onResponded(const tarnwell::NotificationResponse& response);

private:
    QFuture<void> runGuardAction(const NotificationResponse& response, const QString& modelID);
    void activate(const NotificationResponse& response);

    AnalyticsTracking& analytics_;
    AppNavigation& navigation_;
    ActivateApplication activateApplication_;
    ModelActionService* actionService_ = nullptr;
    QPointer<ActivityModel> activity_;
};

} // namespace tarnwell
