#include "monitoring/ActivityModel.h"

#include "FakeNotificationServer.h"
#include "platform/linux/LiveNotificationScheduler.h"
#include "preferences/AppPreferences.h"
#include "ui/AppNavigation.h"
#include "watchers/AlertNotifications.h"
#include "watchers/MemoryGuardNotificationHandler.h"

#include "FanOutTestSupport.h"
#include "MonitoringFakes.h"
#include "RecordingAnalytics.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

const QString llama = QStringLiteral("ollama/llama3:8b");
const QString qwen = QStringLiteral("lm_studio/qwen");
const QString unloadAction = AlertNotification::unloadActionIdentifier;
const QString openAction = AlertNotification::openActivityActionIdentifier;

QString category(AlertNotification::Kind kind) {
    return AlertNotification::categoryIdentifier(kind);
}

NotificationResponse response(const QString& categoryIdentifier, const QString& action,
                              std::optional<QString> modelID = std::nullopt) {
    NotificationResponse answer;
    answer.requestIdentifier = QStringLiteral("com.tarnwell.alert.test");
    answer.categoryIdentifier = categoryIdentifier;
    answer.actionIdentifier = action;
    if (modelID)
        answer.userInfo.insert(AlertNotification::modelIDKey, *modelID);
    return answer;
}

// A live state holding one Ollama and one LM Studio model, a handler over it.
struct Harness : LiveStateRig {
    RecordingAnalytics analytics;
    RecordingActionService service;
    AppNavigation navigation;
    int activations = 0;
    QList<QByteArray> activationTokens;
    MemoryGuardNotificationHandler handler{analytics.tracking(), navigation, [this](const QByteArray& token) {
                                               ++activations;
                                               activationTokens.append(token);
                                           }};

    Harness() {
        navigation.select(Screen::models);
        sample({makeModel(llama), makeModel(qwen, Runtime::lmStudio)});
        handler.configure(service, activity);
    }
    void handle(const NotificationResponse& answer) {
        QFuture<void> done = handler.handle(answer);
        spinUntil([&] { return done.isFinished(); });
    }
};

// The desktop's notification server played by a stand-in on a bus connection of its own, and the live
// notification service and notifier talking to it, with the handler answering what comes back.
struct DesktopNotifications {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
    FakeNotificationServer server;
    std::shared_ptr<LiveNotificationScheduler> scheduler = std::make_shared<LiveNotificationScheduler>();
    SystemAlertNotifier notifier{scheduler};

    // Registers the stand-in and asks for permission; false when either fails.
    bool start(MemoryGuardNotificationHandler& handler) {
        if (!bus.isConnected() || !server.registerOn(bus))
            return false;
        handler.listenTo(*scheduler);
        QFuture<bool> authorized = notifier.requestAuthorization();
        spinUntil([&] { return authorized.isFinished(); });
        return authorized.result();
    }
    // Shows `notification` and returns the server's id for it.
    uint deliver(const AlertNotification& notification) {
        const uint before = server.lastID;
        QFuture<void> delivered = notifier.deliver(notification);
        spinUntil([&] { return delivered.isFinished() && server.lastID > before; });
        return server.lastID;
    }
    // The server reports what the user did.
    bool emitSignal(const QString& name, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createSignal(LiveNotificationScheduler::objectPath,
                                                          LiveNotificationScheduler::service, name);
        message.setArguments(arguments);
        return bus.send(message);
    }
    ~DesktopNotifications() {
        bus.unregisterService(LiveNotificationScheduler::service);
        bus.unregisterObject(LiveNotificationScheduler::objectPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
};

} // namespace

class MemoryGuardNotificationHandlerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void responses_data() {
        QTest::addColumn<NotificationResponse>("answer");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("unloaded");
        QTest::addColumn<bool>("opensActivity");
        QTest::addColumn<bool>("activates");
        using Kind = AlertNotification::Kind;
        const QString guardClicked = QStringLiteral("alert_clicked kind=runaway_memory_guard");

        QTest::newRow("click on a background-load alert")
            << response(category(Kind::autoLoadedModel), NotificationResponse::defaultActionIdentifier)
            << QStringList{QStringLiteral("alert_clicked kind=auto_loaded_model")} << QStringList() << true
            << true;
        QTest::newRow("guard notification dismissed")
            << response(category(Kind::runawayMemoryGuard), NotificationResponse::dismissActionIdentifier,
                        llama)
            << QStringList{QStringLiteral("alert_dismissed kind=runaway_memory_guard")} << QStringList()
            << false << false;
        QTest::newRow("click on an idle alert")
            << response(category(Kind::idleModel), NotificationResponse::defaultActionIdentifier, llama)
            << QStringList{QStringLiteral("alert_clicked kind=idle_model")} << QStringList() << true << true;
        QTest::newRow("click on a guard notification whose model has closed")
            << response(category(Kind::runawayMemoryGuard), NotificationResponse::defaultActionIdentifier,
                        QStringLiteral("ollama/gone"))
            << QStringList{guardClicked} << QStringList() << true << true;
        QTest::newRow("click on a notification of a category we do not know")
            << response(QStringLiteral("com.example.other"), NotificationResponse::defaultActionIdentifier)
            << QStringList() << QStringList() << false << true;
        QTest::newRow("unload an Ollama model")
            << response(category(Kind::runawayMemoryGuard), unloadAction, llama)
            << QStringList{guardClicked,
                           QStringLiteral("memory_guard_triggered action_taken=notification_unload"),
                           QStringLiteral("model_action action=unload result=ok")}
            << QStringList{QStringLiteral("llama3:8b")} << false << false;
        QTest::newRow("unload an LM Studio model")
            << response(category(Kind::runawayMemoryGuard), unloadAction, qwen) << QStringList{guardClicked}
            << QStringList() << false << false;
        QTest::newRow("unload a model gone from the snapshot")
            << response(category(Kind::runawayMemoryGuard), unloadAction, QStringLiteral("ollama/gone"))
            << QStringList{guardClicked} << QStringList() << false << false;
        QTest::newRow("unload without a model id")
            << response(category(Kind::runawayMemoryGuard), unloadAction) << QStringList{guardClicked}
            << QStringList() << false << false;
        QTest::newRow("open Activity")
            << response(category(Kind::runawayMemoryGuard), openAction, qwen)
            << QStringList{guardClicked,
                           QStringLiteral("memory_guard_triggered action_taken=notification_open_activity")}
            << QStringList() << true << true;
        QTest::newRow("open Activity after the model closed")
            << response(category(Kind::runawayMemoryGuard), openAction, QStringLiteral("ollama/gone"))
            << QStringList{guardClicked} << QStringList() << false << false;
        QTest::newRow("unknown category still acts")
            << response(QStringLiteral("com.example.other"), unloadAction, llama)
            << QStringList{QStringLiteral("memory_guard_triggered action_taken=notification_unload"),
                           QStringLiteral("model_action action=unload result=ok")}
            << QStringList{QStringLiteral("llama3:8b")} << false << false;
        QTest::newRow("unknown action") << response(category(Kind::runawayMemoryGuard),
                                                    QStringLiteral("com.tarnwell.action.other"), llama)
                                        << QStringList{guardClicked} << QStringList() << false << false;
    }
    void responses() {
        QFETCH(NotificationResponse, answer);
        QFETCH(QStringList, events);
        QFETCH(QStringList, unloaded);
        QFETCH(bool, opensActivity);
        QFETCH(bool, activates);
        Harness h;
        h.handle(answer);
        QCOMPARE(h.analytics.events(), events);
        QCOMPARE(h.service.unloadedNames, unloaded);
        QCOMPARE(h.navigation.selection(), opensActivity ? Screen::activity : Screen::models);
        QCOMPARE(h.activations, activates ? 1 : 0);
    }

    void failedUnloadIsReportedOnly() {
        Harness h;
        h.service.unloadOutcome = ActionOutcome::failed(QStringLiteral("Ollama didn't confirm the unload."));
        h.handle(response(category(AlertNotification::Kind::runawayMemoryGuard), unloadAction, llama));
        QCOMPARE(h.analytics.events().last(),
                 QStringLiteral("model_action action=unload reason=unknown result=failed"));
    }

    void beforeConfigureOnlyReports() {
        Harness h;
        RecordingAnalytics analytics;
        MemoryGuardNotificationHandler fresh(analytics.tracking(), h.navigation,
                                             [&](const QByteArray&) { ++h.activations; });
        QFuture<void> done =
            fresh.handle(response(category(AlertNotification::Kind::runawayMemoryGuard), openAction, llama));
        QVERIFY(done.isFinished());
        QCOMPARE(analytics.events(), QStringList{QStringLiteral("alert_clicked kind=runaway_memory_guard")});
        QCOMPARE(h.activations, 0);
    }

    // A click on the notification itself, through the live notification service: the server sends its
    // activation token first (ActivationToken), then the "default" action; the window is asked to come
    // forward at Activity with that token.
    void aClickOnTheNotificationOpensActivityWithTheServersToken() {
        Harness h;
        DesktopNotifications desktop;
        QVERIFY(desktop.start(h.handler));
        AlertNotification idle;
        idle.kind = AlertNotification::Kind::idleModel;
        idle.identifier = QStringLiteral("idleModel|") + llama;
        idle.modelID = llama;
        idle.subjectName = QStringLiteral("llama3:8b");
        const uint id = desktop.deliver(idle);
        QVERIFY(desktop.server.calls.last().actions.contains(QStringLiteral("default")));

        QVERIFY(desktop.emitSignal(QStringLiteral("ActivationToken"), {id, QStringLiteral("openbox-12-host_TIME4242")}));
        QVERIFY(desktop.emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")}));
        spinUntil([&] { return h.activations == 1; });
        QCOMPARE(h.activationTokens, QList<QByteArray>{QByteArray("openbox-12-host_TIME4242")});
        QCOMPARE(h.navigation.selection(), Screen::activity);
        QCOMPARE(h.analytics.events(), QStringList{QStringLiteral("alert_clicked kind=idle_model")});
    }

    // The whole way back from the desktop: the guard's notification goes out through the live
    // notification service, the user presses "Unload model", and the model is unloaded.
    void answersTheDesktopsResponses() {
        Harness h;
        DesktopNotifications desktop;
        QVERIFY(desktop.start(h.handler));
        h.handler.listenTo(*desktop.scheduler); // wiring runs more than once
        FakeNotificationServer& server = desktop.server;
        AlertNotification guard;
        guard.kind = AlertNotification::Kind::runawayMemoryGuard;
        guard.identifier = QStringLiteral("guard|") + llama;
        guard.modelID = llama;
        guard.subjectName = QStringLiteral("llama3:8b");
        guard.runtime = Runtime::ollama;
        guard.guardAssessment = makeAssessment(MemoryGuardState::warning, llama);
        desktop.deliver(guard);
        QVERIFY(server.lastID > 0);
        QVERIFY(desktop.emitSignal(QStringLiteral("ActionInvoked"), {server.lastID, unloadAction}));
        spinUntil([&] { return h.analytics.events().size() == 3; });
        QCOMPARE(h.service.unloadedNames, QStringList{QStringLiteral("llama3:8b")});
        QCOMPARE(h.analytics.events().first(), QStringLiteral("alert_clicked kind=runaway_memory_guard"));
    }
};

QTEST_GUILESS_MAIN(MemoryGuardNotificationHandlerTest)
#include "tst_MemoryGuardNotificationHandler.moc"
