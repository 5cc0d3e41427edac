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
    MemoryGuardNotificationHandler handler{analytics.tracking(), navigation, [this] { ++activations; }};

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

// A stand-in for the desktop's notification server, on a connection of its own.
} // namespace

class MemoryGuardNotificationHandlerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void responses_data() {
        QTest::addColumn<NotificationResponse>("answer");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("unloaded");
        QTest::addColumn<bool>("opensActivity");
        using Kind = AlertNotification::Kind;
        const QString guardClicked = QStringLiteral("alert_clicked kind=runaway_memory_guard");

        QTest::newRow("click on a background-load alert")
            << response(category(Kind::autoLoadedModel), NotificationResponse::defaultActionIdentifier)
            << QStringList{QStringLiteral("alert_clicked kind=auto_loaded_model")} << QStringList() << false;
        QTest::newRow("guard notification dismissed")
            << response(category(Kind::runawayMemoryGuard), NotificationResponse::dismissActionIdentifier,
                        llama)
            << QStringList{QStringLiteral("alert_dismissed kind=runaway_memory_guard")} << QStringList()
            << false;
        QTest::newRow("click on an idle alert")
            << response(category(Kind::idleModel), NotificationResponse::defaultActionIdentifier, llama)
            << QStringList{QStringLiteral("alert_clicked kind=idle_model")} << QStringList() << false;
        QTest::newRow("unload an Ollama model")
            << response(category(Kind::runawayMemoryGuard), unloadAction, llama)
            << QStringList{guardClicked,
                           QStringLiteral("memory_guard_triggered action_taken=notification_unload"),
                           QStringLiteral("model_action action=unload result=ok")}
            << QStringList{QStringLiteral("llama3:8b")} << false;
        QTest::newRow("unload an LM Studio model")
            << response(category(Kind::runawayMemoryGuard), unloadAction, qwen) << QStringList{guardClicked}
            << QStringList() << false;
        QTest::newRow("unload a model gone from the snapshot")
            << response(category(Kind::runawayMemoryGuard), unloadAction, QStringLiteral("ollama/gone"))
            << QStringList{guardClicked} << QStringList() << false;
        QTest::newRow("unload without a model id")
            << response(category(Kind::runawayMemoryGuard), unloadAction) << QStringList{guardClicked}
            << QStringList() << false;
        QTest::newRow("open Activity")
            << response(category(Kind::runawayMemoryGuard), openAction, qwen)
            << QStringList{guardClicked,
                           QStringLiteral("memory_guard_triggered action_taken=notification_open_activity")}
            << QStringList() << true;
        QTest::newRow("open Activity after the model closed")
            << response(category(Kind::runawayMemoryGuard), openAction, QStringLiteral("ollama/gone"))
            << QStringList{guardClicked} << QStringList() << false;
        QTest::newRow("unknown category still acts")
            << response(QStringLiteral("com.example.other"), unloadAction, llama)
            << QStringList{QStringLiteral("memory_guard_triggered action_taken=notification_unload"),
                           QStringLiteral("model_action action=unload result=ok")}
            << QStringList{QStringLiteral("llama3:8b")} << false;
        QTest::newRow("unknown action") << response(category(Kind::runawayMemoryGuard),
                                                    QStringLiteral("com.tarnwell.action.other"), llama)
                                        << QStringList{guardClicked} << QStringList() << false;
    }
    void responses() {
        QFETCH(NotificationResponse, answer);
        QFETCH(QStringList, events);
        QFETCH(QStringList, unloaded);
        QFETCH(bool, opensActivity);
        Harness h;
        h.handle(answer);
        QCOMPARE(h.analytics.events(), events);
        QCOMPARE(h.service.unloadedNames, unloaded);
        QCOMPARE(h.navigation.selection(), opensActivity ? Screen::activity : Screen::models);
        QCOMPARE(h.activations, opensActivity ? 1 : 0);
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
        MemoryGuardNotificationHandler fresh(analytics.tracking(), h.navigation, [&] { ++h.activations; });
        QFuture<void> done =
            fresh.handle(response(category(AlertNotification::Kind::runawayMemoryGuard), openAction, llama));
        QVERIFY(done.isFinished());
        QCOMPARE(analytics.events(), QStringList{QStringLiteral("alert_clicked kind=runaway_memory_guard")});
        QCOMPARE(h.activations, 0);
    }

    // The whole way back from the desktop: the guard's notification goes out through the live
    // notification service, the user presses "Unload model", and the model is unloaded.
    void answersTheDesktopsResponses() {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
        QVERIFY(bus.isConnected());
        FakeNotificationServer server;
        QVERIFY(server.registerOn(bus));

        Harness h;
        auto scheduler = std::make_shared<LiveNotificationScheduler>();
        SystemAlertNotifier notifier(scheduler);
        h.handler.listenTo(*scheduler);
        h.handler.listenTo(*scheduler); // wiring runs more than once

        QFuture<bool> authorized = notifier.requestAuthorization();
        spinUntil([&] { return authorized.isFinished(); });
        QVERIFY(authorized.result());
        AlertNotification guard;
        guard.kind = AlertNotification::Kind::runawayMemoryGuard;
        guard.identifier = QStringLiteral("guard|") + llama;
        guard.modelID = llama;
        guard.subjectName = QStringLiteral("llama3:8b");
        guard.runtime = Runtime::ollama;
        guard.guardAssessment = makeAssessment(MemoryGuardState::warning, llama);
        QFuture<void> delivered = notifier.deliver(guard);
        spinUntil([&] { return delivered.isFinished() && server.lastID > 0; });

        QDBusMessage invoked =
            QDBusMessage::createSignal(LiveNotificationScheduler::objectPath,
                                       LiveNotificationScheduler::service, QStringLiteral("ActionInvoked"));
        invoked.setArguments({server.lastID, unloadAction});
        QVERIFY(bus.send(invoked));
        spinUntil([&] { return h.analytics.events().size() == 3; });
        QCOMPARE(h.service.unloadedNames, QStringList{QStringLiteral("llama3:8b")});
        QCOMPARE(h.analytics.events().first(), QStringLiteral("alert_clicked kind=runaway_memory_guard"));

        QVERIFY(bus.unregisterService(LiveNotificationScheduler::service));
        bus.unregisterObject(LiveNotificationScheduler::objectPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
};

QTEST_GUILESS_MAIN(MemoryGuardNotificationHandlerTest)
#include "tst_MemoryGuardNotificationHandler.moc"
