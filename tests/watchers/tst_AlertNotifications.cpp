#include "ActionTestSupport.h"

#include "FakeNotificationServer.h"
#include "TemporaryHome.h"

#include "platform/linux/LiveNotificationScheduler.h"
#include "watchers/AlertNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>
#include <QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

class FakeScheduler : public NotificationScheduling {
public:
    QFuture<bool> requestAuthorization() override {
        ++authorizationRequests;
        return QtFuture::makeReadyFuture(grant);
    }
    void setCategories(const QList<NotificationCategory>& list) override { categories = list; }
    QFuture<NotificationAuthorization> authorizationStatus() override {
        return QtFuture::makeReadyFuture(status);
    }
    QFuture<bool> add(const NotificationRequest& request) override {
        added.append(request);
        return QtFuture::makeReadyFuture(true);
    }

    bool grant = true;
    NotificationAuthorization status = NotificationAuthorization::authorized;
    int authorizationRequests = 0;
    QList<NotificationCategory> categories;
    QList<NotificationRequest> added;
};

// A stand-in for the desktop's notification server, on a connection of its own.
AlertNotification guardAlert(MemoryGuardState state) {
    MemoryGuardAssessment assessment;
    assessment.state = state;
    assessment.subject = MemoryGuardSubject{
        QStringLiteral("ollama/llama3"), QStringLiteral("llama3"), std::nullopt, Runtime::ollama, 7, 1};
    assessment.reasons = {QStringLiteral("Growing.")};
    return {AlertNotification::Kind::runawayMemoryGuard,
            QStringLiteral("guard|ollama/llama3"),
            QStringLiteral("llama3"),
            QStringLiteral("ollama/llama3"),
            Runtime::ollama,
            assessment};
}

} // namespace

class TestAlertNotifications : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void displayName_data() {
        QTest::addColumn<QVariant>("subject");
        QTest::addColumn<QVariant>("shown");
        QTest::newRow("absent") << QVariant() << QVariant();
        QTest::newRow("blanks") << QVariant(QStringLiteral("  \n")) << QVariant();
        QTest::newRow("trailing blank")
            << QVariant(QStringLiteral("LM Studio ")) << QVariant(QStringLiteral("LM Studio"));
        QTest::newRow("ollama name with a slash") << QVariant(QStringLiteral("library/qwen2.5:7b"))
                                                  << QVariant(QStringLiteral("library/qwen2.5:7b"));
        QTest::newRow("absolute path") << QVariant(QStringLiteral("/models/mistral-7b.Q4_K_M.gguf"))
                                       << QVariant(QStringLiteral("mistral-7b.Q4_K_M"));
        QTest::newRow("home path") << QVariant(QStringLiteral("~/models/phi3.gguf"))
                                   << QVariant(QStringLiteral("phi3"));
        QTest::newRow("only an extension")
            << QVariant(QStringLiteral("/models/.gguf")) << QVariant(QStringLiteral(".gguf"));
        QTest::newRow("folder") << QVariant(QStringLiteral("/models/mlx-model/"))
                                << QVariant(QStringLiteral("mlx-model"));
    }
    void displayName() {
        QFETCH(QVariant, subject);
        QFETCH(QVariant, shown);
        const auto toOptional = [](const QVariant& value) {
            return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        };
        QCOMPARE(AlertNotification::displayName(toOptional(subject)), toOptional(shown));
    }

    void content_data() {
        QTest::addColumn<AlertNotification::Kind>("kind");
        QTest::addColumn<QVariant>("subject");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        using K = AlertNotification::Kind;
        QTest::newRow("background load")
            << K::autoLoadedModel << QVariant(QStringLiteral("Jan ")) << QStringLiteral("A model just loaded")
            << QStringLiteral("Jan loaded a model on its own.");
        QTest::newRow("background load, no name")
            << K::autoLoadedModel << QVariant(QStringLiteral(" ")) << QStringLiteral("A model just loaded")
            << QStringLiteral("An app loaded a model on its own.");
        QTest::newRow("idle") << K::idleModel << QVariant() << QStringLiteral("A model is sitting idle")
                              << QStringLiteral("A model has been loaded but unused for a while.");
        QTest::newRow("pressure") << K::memoryPressure << QVariant(QStringLiteral("x"))
                                  << QStringLiteral("Your computer is running low on memory")
                                  << QStringLiteral("x is large enough that the system has started swapping.");
        QTest::newRow("battery") << K::batteryDrain << QVariant(QStringLiteral("x"))
                                 << QStringLiteral("A model is using a lot of power")
                                 << QStringLiteral("x is keeping the GPU busy and draining the battery.");
        QTest::newRow("guard without assessment")
            << K::runawayMemoryGuard << QVariant(QStringLiteral("x"))
            << QStringLiteral("A model is using more memory")
            << QStringLiteral("x keeps growing in memory. Open Activity to unload or quit safely.");
    }
    void content() {
        QFETCH(AlertNotification::Kind, kind);
        QFETCH(QVariant, subject);
        QFETCH(QString, title);
        QFETCH(QString, body);
        AlertNotification notification;
        notification.kind = kind;
        if (subject.isValid())
            notification.subjectName = subject.toString();
        QCOMPARE(AlertNotification::content(notification), (AlertNotification::Content{title, body}));
    }

    void guardTitles() {
        QCOMPARE(AlertNotification::content(guardAlert(MemoryGuardState::critical)).title,
                 QStringLiteral("A model may freeze your computer"));
        QCOMPARE(AlertNotification::content(guardAlert(MemoryGuardState::warning)).title,
                 QStringLiteral("A model is using more memory"));
        QCOMPARE(AlertNotification::content(guardAlert(MemoryGuardState::growing)),
                 (AlertNotification::Content{QStringLiteral("Memory update"),
                                             QStringLiteral("llama3 in Ollama \u2014 Growing.")}));
        // Another kind carrying an assessment takes the kind's texts.
        AlertNotification idle = guardAlert(MemoryGuardState::critical);
        idle.kind = AlertNotification::Kind::idleModel;
        QCOMPARE(AlertNotification::content(idle).title, QStringLiteral("A model is sitting idle"));
    }

    void notifierRegistersCategoriesWhateverTheAnswer() {
        auto scheduler = std::make_shared<FakeScheduler>();
        scheduler->grant = false;
        SystemAlertNotifier notifier(scheduler);
        QCOMPARE(awaitResult(notifier.requestAuthorization()), false);
        QCOMPARE(scheduler->categories.size(), 5);
        QStringList identifiers;
        for (const NotificationCategory& category : scheduler->categories) {
            identifiers.append(category.identifier);
            if (category.identifier != QLatin1String("com.tarnwell.alert.category.runawayMemoryGuard"))
                QVERIFY(category.actions.isEmpty());
        }
        QCOMPARE(identifiers, AlertNotification::categoryIdentifiers());
        QCOMPARE(identifiers.first(), QStringLiteral("com.tarnwell.alert.category.autoLoadedModel"));
        QCOMPARE(scheduler->categories.last().actions,
                 QList<NotificationAction>({{QStringLiteral("com.tarnwell.action.guard.unload"),
                                             QStringLiteral("Unload model"), false},
                                            {QStringLiteral("com.tarnwell.action.guard.openActivity"),
                                             QStringLiteral("Open Activity"), true}}));
    }

    void notifierDeliversOnlyWhenAuthorised() {
        auto scheduler = std::make_shared<FakeScheduler>();
        SystemAlertNotifier notifier(scheduler);
        AlertNotification background{AlertNotification::Kind::autoLoadedModel,
                                     QStringLiteral("backgroundModelLoad|ollama/llama3"),
                                     QStringLiteral("Jan "),
                                     std::nullopt,
                                     std::nullopt,
                                     std::nullopt};
        awaitDone(notifier.deliver(background));
        QCOMPARE(scheduler->added.size(), 1);
        const NotificationRequest& request = scheduler->added[0];
        QCOMPARE(request.identifier, QStringLiteral("com.tarnwell.alert.backgroundModelLoad|ollama/llama3"));
        QCOMPARE(request.title, QStringLiteral("A model just loaded"));
        QCOMPARE(request.body, QStringLiteral("Jan loaded a model on its own."));
        QCOMPARE(request.categoryIdentifier, QStringLiteral("com.tarnwell.alert.category.autoLoadedModel"));
        QVERIFY(request.userInfo.isEmpty());

        awaitDone(notifier.deliver(guardAlert(MemoryGuardState::critical)));
        QCOMPARE(scheduler->added[1].userInfo,
                 (QVariantMap{{QStringLiteral("modelID"), QStringLiteral("ollama/llama3")},
                              {QStringLiteral("runtime"), QStringLiteral("ollama")}}));

        for (auto status : {NotificationAuthorization::denied, NotificationAuthorization::notDetermined}) {
            scheduler->status = status;
            awaitDone(notifier.deliver(background));
        }
        QCOMPARE(scheduler->added.size(), 2);

        NoopAlertNotifier noop;
        QCOMPARE(awaitResult(noop.requestAuthorization()), false);
        awaitDone(noop.deliver(background));
    }

    // Run from the build folder, nothing is installed: the notification carries the icon drawn beside the
    // program instead of a name no icon theme knows. Installed, it names the theme's icon.
    void notificationsCarryAnIconTheDesktopCanFind_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        const QString name = QStringLiteral("com.tarnwell.app");
        const QString beside = QStringLiteral("build/src/app/com.tarnwell.app.svg");
        const QString underPrefix =
            QStringLiteral("opt/tarnwell/share/icons/hicolor/scalable/apps/com.tarnwell.app.svg");
        QTest::newRow("installed for the user, scalable")
            << QStringList{QStringLiteral("data/icons/hicolor/scalable/apps/com.tarnwell.app.svg"), beside}
            << name;
        QTest::newRow("installed in ~/.icons at one size")
            << QStringList{QStringLiteral("dot-icons/hicolor/48x48/apps/com.tarnwell.app.png"), beside}
            << name;
        QTest::newRow("built, not installed")
            << QStringList{beside} << (QStringLiteral("file://HOME/") + beside);
        QTest::newRow("another theme only")
            << QStringList{QStringLiteral("data/icons/Adwaita/scalable/apps/com.tarnwell.app.svg"), beside}
            << (QStringLiteral("file://HOME/") + beside);
        QTest::newRow("hicolor with another icon")
            << QStringList{QStringLiteral("data/icons/hicolor/scalable/apps/org.other.app.svg"), beside}
            << (QStringLiteral("file://HOME/") + beside);
        QTest::newRow("under the program's prefix")
            << QStringList{underPrefix} << (QStringLiteral("file://HOME/") + underPrefix);
        QTest::newRow("nowhere: the name all the same") << QStringList{} << name;
    }
    void notificationsCarryAnIconTheDesktopCanFind() {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        TemporaryHome home;
        home.makeFolder(QStringLiteral("build/src/app"));
        home.makeFolder(QStringLiteral("opt/tarnwell/bin"));
        for (const QString& file : files)
            home.writeFile(file, "<svg/>");
        const QString programFolder =
            home.path(files.value(0).startsWith(QStringLiteral("opt/")) ? QStringLiteral("opt/tarnwell/bin")
                                                                        : QStringLiteral("build/src/app"));
        const QString icon = LiveNotificationScheduler::applicationIcon(
            {home.path(QStringLiteral("dot-icons")), home.path(QStringLiteral("data/icons"))}, programFolder);
        expected.replace(QStringLiteral("HOME/"),
                         QUrl::fromLocalFile(home.path()).toString(QUrl::FullyEncoded).mid(7) + u'/');

        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
        FakeNotificationServer server;
        QVERIFY(server.registerOn(bus));
        LiveNotificationScheduler scheduler(QDBusConnection::sessionBus(), nullptr, icon);
        NotificationRequest request;
        request.identifier = QStringLiteral("com.tarnwell.alert.idleModel|ollama/x");
        request.title = QStringLiteral("x");
        QVERIFY(awaitResult(scheduler.add(request)));
        QCOMPARE(server.calls.size(), 1);
        QCOMPARE(server.calls[0].icon, expected);
        QCOMPARE(server.calls[0].hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("com.tarnwell.app"));
        bus.unregisterService(LiveNotificationScheduler::service);
        bus.unregisterObject(LiveNotificationScheduler::objectPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

    void liveSchedulerSpeaksTheFreedesktopProtocol() {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
        QVERIFY(bus.isConnected());
        FakeNotificationServer server;
        QVERIFY(server.registerOn(bus));

        LiveNotificationScheduler scheduler;
        QSignalSpy responses(&scheduler, &LiveNotificationScheduler::responded);
        auto shared = std::shared_ptr<NotificationScheduling>(&scheduler, [](NotificationScheduling*) {});
        SystemAlertNotifier notifier(shared);
        QVERIFY(awaitResult(notifier.requestAuthorization()));
        QCOMPARE(awaitResult(scheduler.authorizationStatus()), NotificationAuthorization::authorized);

        AlertNotification guard = guardAlert(MemoryGuardState::warning);
        guard.guardAssessment->subject->modelName = QStringLiteral("<b>llama</b> & co");
        awaitDone(notifier.deliver(guard));
        AlertNotification idle{AlertNotification::Kind::idleModel,
                               QStringLiteral("idleModel|ollama/x"),
                               QStringLiteral("x"),
                               std::nullopt,
                               std::nullopt,
                               std::nullopt};
        awaitDone(notifier.deliver(idle));
        QCOMPARE(server.calls.size(), 2);
        QCOMPARE(server.calls[0].summary, QStringLiteral("A model is using more memory"));
        QVERIFY2(
            server.calls[0].body.startsWith(QStringLiteral("&lt;b&gt;llama&lt;/b&gt; &amp; co in Ollama")),
            qPrintable(server.calls[0].body));
        QCOMPARE(
            server.calls[0].actions,
            QStringList({QStringLiteral("default"), QString(),
                         QStringLiteral("com.tarnwell.action.guard.unload"), QStringLiteral("Unload model"),
                         QStringLiteral("com.tarnwell.action.guard.openActivity"),
                         QStringLiteral("Open Activity")}));
        QCOMPARE(server.calls[1].actions, QStringList({QStringLiteral("default"), QString()}));
        QCOMPARE(server.calls[0].hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("com.tarnwell.app"));
        const uint guardID = 42;
        const uint idleID = 43;

        const auto emitSignal = [&](const QString& name, const QVariantList& arguments) {
            QDBusMessage message = QDBusMessage::createSignal(LiveNotificationScheduler::objectPath,
                                                              LiveNotificationScheduler::service, name);
            message.setArguments(arguments);
            QVERIFY(bus.send(message));
        };
        // The unload button, then the close the server sends after it: one response, no dismissal.
        emitSignal(QStringLiteral("ActionInvoked"),
                   {guardID, QStringLiteral("com.tarnwell.action.guard.unload")});
        emitSignal(QStringLiteral("NotificationClosed"), {guardID, uint(2)});
        // Ids we never issued and actions we never offered are ignored.
        emitSignal(QStringLiteral("ActionInvoked"), {uint(999), QStringLiteral("default")});
        emitSignal(QStringLiteral("ActionInvoked"),
                   {idleID, QStringLiteral("com.tarnwell.action.guard.unload")});
        // The user closes the idle notification: a dismissal.
        emitSignal(QStringLiteral("NotificationClosed"), {idleID, uint(2)});
        QTRY_COMPARE(responses.size(), 2);
        QTest::qWait(100);
        QCOMPARE(responses.size(), 2);
        const auto first = responses[0][0].value<NotificationResponse>();
        QCOMPARE(first.requestIdentifier, QStringLiteral("com.tarnwell.alert.guard|ollama/llama3"));
        QCOMPARE(first.actionIdentifier, QStringLiteral("com.tarnwell.action.guard.unload"));
        QCOMPARE(first.categoryIdentifier, QStringLiteral("com.tarnwell.alert.category.runawayMemoryGuard"));
        QCOMPARE(first.userInfo.value(QStringLiteral("modelID")).toString(), QStringLiteral("ollama/llama3"));
        const auto second = responses[1][0].value<NotificationResponse>();
        QCOMPARE(second.requestIdentifier, QStringLiteral("com.tarnwell.alert.idleModel|ollama/x"));
        QCOMPARE(second.actionIdentifier, NotificationResponse::dismissActionIdentifier);

        // A click on the body is the default action; an expiry is no dismissal.
        awaitDone(notifier.deliver(idle));
        awaitDone(notifier.deliver(idle));
        emitSignal(QStringLiteral("ActionInvoked"), {uint(44), QStringLiteral("default")});
        emitSignal(QStringLiteral("NotificationClosed"), {uint(45), uint(1)});
        QTRY_COMPARE(responses.size(), 3);
        QTest::qWait(100);
        QCOMPARE(responses.size(), 3);
        QCOMPARE(responses[2][0].value<NotificationResponse>().actionIdentifier,
                 NotificationResponse::defaultActionIdentifier);

        // A server without markup gets the text as it is.
        server.capabilities = {QStringLiteral("body")};
        QVERIFY(awaitResult(scheduler.requestAuthorization()));
        awaitDone(notifier.deliver(guard));
        QVERIFY(server.calls.last().body.startsWith(QStringLiteral("<b>llama</b> & co")));
        QCOMPARE(server.calls.last().actions, QStringList({QStringLiteral("default"), QString()}));

        // No server: permission counts as denied and nothing is shown.
        QVERIFY(bus.unregisterService(LiveNotificationScheduler::service));
        bus.unregisterObject(LiveNotificationScheduler::objectPath);
        const qsizetype shown = server.calls.size();
        QCOMPARE(awaitResult(scheduler.authorizationStatus()), NotificationAuthorization::denied);
        QVERIFY(!awaitResult(notifier.requestAuthorization()));
        awaitDone(notifier.deliver(idle));
        QCOMPARE(server.calls.size(), shown);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
};

QTEST_GUILESS_MAIN(TestAlertNotifications)
#include "tst_AlertNotifications.moc"
