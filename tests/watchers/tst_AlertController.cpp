#include "ActionTestSupport.h"
#include "RecordingAnalytics.h"

#include "platform/UserDefaults.h"
#include "preferences/AppPreferences.h"
#include "watchers/AlertBadgeStore.h"
#include "watchers/AlertController.h"

#include <QPromise>
#include <QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// Local times, so minute-of-day rules read the hours written here whatever the machine's zone.
const QDateTime noon(QDate(2026, 3, 2), QTime(12, 0), Qt::LocalTime);

class FakeNotifier : public AlertNotifying {
public:
    QFuture<bool> requestAuthorization() override {
        ++authorizationRequests;
        return QtFuture::makeReadyFuture(true);
    }
    QFuture<void> deliver(const AlertNotification& notification) override {
        delivered.append(notification);
        return QtFuture::makeReadyFuture();
    }
    int authorizationRequests = 0;
    QList<AlertNotification> delivered;
};

DetectedModel model(const QString& id, bool loaded, std::optional<QDateTime> lastUsed = std::nullopt) {
    DetectedModel m;
    m.id = id;
    m.name = id.section(QLatin1Char('/'), 1);
    m.runtime = id.startsWith(QLatin1String("ollama/")) ? Runtime::ollama : Runtime::lmStudio;
    m.isLoaded = loaded;
    m.lastUsed = lastUsed;
    return m;
}

EngineSnapshot snapshot(const QDateTime& at, const QList<DetectedModel>& models,
                        const QList<DetectedApp>& apps = {}) {
    EngineSnapshot s;
    s.capturedAt = at;
    s.models = models;
    s.apps = apps;
    return s;
}

struct Rig {
    InMemoryUserDefaults defaults;
    AppPreferences prefs{defaults};
    FakeNotifier notifier;
    AlertBadgeStore badge;
    RecordingAnalytics analytics;
    AlertController controller{std::make_shared<DefaultAlertEvaluator>(), &notifier, prefs, &badge,
                               analytics.tracking()};

    Rig() { prefs.setAlertsMasterEnabled(true); }
    void ingest(const EngineSnapshot& s, const QDateTime& at) { awaitDone(controller.ingest(s, at)); }
    QStringList fired() const { return analytics.events().filter(QStringLiteral("alert_fired")); }
};

} // namespace

class TestAlertController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rules() {
        const DefaultAlertEvaluator rules;
        const DetectedModel llama = model(QStringLiteral("ollama/llama3"), true);
        const DetectedModel idleOld = model(QStringLiteral("ollama/old"), false);
        const EngineSnapshot first = snapshot(noon, {llama, idleOld});
        QVERIFY(rules.evaluate(std::nullopt, first, 10, noon).isEmpty());
        QVERIFY(rules.evaluate(first, first, 10, noon).isEmpty());

        DetectedApp jan;
        jan.id = jan.name = QStringLiteral("Jan");
        jan.bundleID = QStringLiteral("ai.jan");
        DetectedModel owned = model(QStringLiteral("lmstudio/q"), true);
        owned.ownerBundleID = QStringLiteral("ai.jan");
        DetectedModel orphan = model(QStringLiteral("lmstudio/r"), true);
        orphan.ownerBundleID = QStringLiteral("ai.missing");
        const EngineSnapshot second = snapshot(
            noon.addSecs(30), {model(QStringLiteral("ollama/old"), true), llama, owned, orphan}, {jan});
        QCOMPARE(
            rules.evaluate(first, second, 10, noon.addSecs(30)),
            QList<Alert>(
                {{Alert::Kind::backgroundModelLoad, QStringLiteral("ollama/old"), QStringLiteral("Ollama")},
                 {Alert::Kind::backgroundModelLoad, QStringLiteral("lmstudio/q"), QStringLiteral("Jan")},
                 {Alert::Kind::backgroundModelLoad, QStringLiteral("lmstudio/r"),
                  QStringLiteral("LM Studio")}}));
    }

    void idleThreshold_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<int>("idleNow");
        QTest::addColumn<int>("idleBefore");
        QTest::addColumn<bool>("alert");
        QTest::newRow("599 s") << qint64(10) << 599 << 569 << false;
        QTest::newRow("600 s, crossed") << qint64(10) << 600 << 570 << true;
        QTest::newRow("already idle at the previous sample") << qint64(10) << 630 << 600 << false;
        QTest::newRow("setting 0 means one minute") << qint64(0) << 60 << 30 << true;
        QTest::newRow("setting below 0 too") << qint64(-5) << 59 << 29 << false;
    }
    void idleThreshold() {
        QFETCH(qint64, minutes);
        QFETCH(int, idleNow);
        QFETCH(int, idleBefore);
        QFETCH(bool, alert);
        const QDateTime lastUsed = noon.addSecs(-idleNow);
        const QDateTime previousAt = lastUsed.addSecs(idleBefore);
        const EngineSnapshot previous =
            snapshot(previousAt, {model(QStringLiteral("ollama/m"), true, lastUsed)});
        const EngineSnapshot current = snapshot(noon, {model(QStringLiteral("ollama/m"), true, lastUsed)});
        const QList<Alert> alerts = DefaultAlertEvaluator().evaluate(previous, current, minutes, noon);
        QCOMPARE(alerts.size(), alert ? 1 : 0);
        if (alert)
            QCOMPARE(alerts[0],
                     (Alert{Alert::Kind::idleModel, QStringLiteral("ollama/m"), QStringLiteral("m")}));
        // Not loaded before, or no last use there: no idle alert this pass.
        const EngineSnapshot unloaded =
            snapshot(previousAt, {model(QStringLiteral("ollama/m"), false, lastUsed)});
        const QList<Alert> afterUnloaded = DefaultAlertEvaluator().evaluate(unloaded, current, minutes, noon);
        QCOMPARE(afterUnloaded, QList<Alert>({{Alert::Kind::backgroundModelLoad, QStringLiteral("ollama/m"),
                                               QStringLiteral("Ollama")}}));
    }

    void quietHours_data() {
        QTest::addColumn<int>("minute");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("07:59 inside 22-08") << 7 * 60 + 59 << true << qint64(1320) << qint64(480) << true;
        QTest::newRow("08:00 after 22-08") << 8 * 60 << true << qint64(1320) << qint64(480) << false;
        QTest::newRow("22:00 inside 22-08") << 22 * 60 << true << qint64(1320) << qint64(480) << true;
        QTest::newRow("21:59 before 22-08") << 21 * 60 + 59 << true << qint64(1320) << qint64(480) << false;
        QTest::newRow("noon inside 09-17") << 12 * 60 << true << qint64(540) << qint64(1020) << true;
        QTest::newRow("17:00 after 09-17") << 17 * 60 << true << qint64(540) << qint64(1020) << false;
        QTest::newRow("start equals end") << 12 * 60 << true << qint64(600) << qint64(600) << false;
        QTest::newRow("switched off") << 23 * 60 << false << qint64(1320) << qint64(480) << false;
    }
    void quietHours() {
        QFETCH(int, minute);
        QFETCH(bool, enabled);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(bool, quiet);
        QCOMPARE(isInQuietHours(minute, enabled, start, end), quiet);
        const QDateTime date(QDate(2026, 3, 2), QTime(minute / 60, minute % 60, 30), Qt::LocalTime);
        QCOMPARE(minuteOfDay(date), minute);
        QCOMPARE(minuteOfDay(date.toUTC()), minute);
    }

    void firstPassAndMasterSwitch() {
        Rig rig;
        rig.prefs.setAlertsMasterEnabled(false);
        rig.ingest(snapshot(noon, {}), noon);
        rig.ingest(snapshot(noon.addSecs(30), {model(QStringLiteral("ollama/a"), true)}), noon.addSecs(30));
        QVERIFY(rig.fired().isEmpty());
        QCOMPARE(rig.controller.previous()->capturedAt, noon.addSecs(30));
        // Turned on, the next pass compares with the latest snapshot: nothing was loaded since.
        rig.prefs.setAlertsMasterEnabled(true);
        rig.ingest(snapshot(noon.addSecs(60), {model(QStringLiteral("ollama/a"), true)}), noon.addSecs(60));
        QVERIFY(rig.fired().isEmpty());
        QCOMPARE(rig.notifier.authorizationRequests, 0);
        QCOMPARE(rig.analytics.events(), QStringList(QStringLiteral("runtime_detected runtime=ollama")));
    }

    void backgroundLoadIsDeliveredAndCooledDown() {
        Rig rig;
        const DetectedModel loaded = model(QStringLiteral("ollama/a"), true);
        const DetectedModel idle = model(QStringLiteral("ollama/a"), false);
        rig.ingest(snapshot(noon, {idle}), noon);
        rig.ingest(snapshot(noon.addSecs(10), {loaded}), noon.addSecs(10));
        QCOMPARE(rig.fired(),
                 QStringList(QStringLiteral("alert_fired kind=background_model_load severity=info")));
        QCOMPARE(rig.notifier.authorizationRequests, 1);
        QCOMPARE(rig.notifier.delivered.size(), 1);
        const AlertNotification& sent = rig.notifier.delivered[0];
        QCOMPARE(sent.kind, AlertNotification::Kind::autoLoadedModel);
        QCOMPARE(sent.identifier, QStringLiteral("backgroundModelLoad|ollama/a"));
        QCOMPARE(sent.subjectName, std::optional<QString>(QStringLiteral("Ollama")));
        QCOMPARE(sent.modelID, std::nullopt);
        QCOMPARE(sent.guardAssessment, std::nullopt);
        QCOMPARE(rig.badge.attentionCount(), 0);

        // Unloaded and loaded again 1799 s after the first alert: held back; at 1800 s it goes through.
        rig.ingest(snapshot(noon.addSecs(20), {idle}), noon.addSecs(20));
        rig.ingest(snapshot(noon.addSecs(1809), {loaded}), noon.addSecs(1809));
        QCOMPARE(rig.fired().size(), 1);
        rig.ingest(snapshot(noon.addSecs(1809), {idle}), noon.addSecs(1809));
        rig.ingest(snapshot(noon.addSecs(1810), {loaded}), noon.addSecs(1810));
        QCOMPARE(rig.fired().size(), 2);
        QCOMPARE(rig.notifier.authorizationRequests, 1);
    }

    void kindsKeepTheirOwnCooldown() {
        Rig rig;
        const QDateTime lastUsed = noon.addSecs(-585);
        rig.ingest(snapshot(noon, {model(QStringLiteral("ollama/a"), false)}), noon);
        rig.ingest(snapshot(noon.addSecs(10), {model(QStringLiteral("ollama/a"), true, lastUsed)}),
                   noon.addSecs(10));
        rig.ingest(snapshot(noon.addSecs(20), {model(QStringLiteral("ollama/a"), true, lastUsed)}),
                   noon.addSecs(20));
        QCOMPARE(rig.fired(),
                 QStringList({QStringLiteral("alert_fired kind=background_model_load severity=info"),
                              QStringLiteral("alert_fired kind=idle_model severity=info")}));
        QCOMPARE(rig.notifier.delivered.last().identifier, QStringLiteral("idleModel|ollama/a"));
        QCOMPARE(rig.notifier.delivered.last().subjectName, std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(rig.notifier.delivered.last().kind, AlertNotification::Kind::idleModel);
    }

    void switchesAndQuietHoursDropAlerts() {
        Rig rig;
        rig.prefs.setAlertBackgroundLoadEnabled(false);
        rig.ingest(snapshot(noon, {}), noon);
        rig.ingest(snapshot(noon.addSecs(10), {model(QStringLiteral("ollama/a"), true)}), noon.addSecs(10));
        QVERIFY(rig.fired().isEmpty());

        rig.prefs.setAlertBackgroundLoadEnabled(true);
        rig.prefs.setQuietHoursEnabled(true);
        rig.prefs.setQuietHoursStartMinutes(11 * 60);
        rig.prefs.setQuietHoursEndMinutes(13 * 60);
        rig.ingest(snapshot(noon.addSecs(20), {model(QStringLiteral("ollama/a"), true),
                                               model(QStringLiteral("ollama/b"), true)}),
                   noon.addSecs(20));
        QVERIFY(rig.fired().isEmpty());
        // Dropped, not postponed: after quiet hours the model is simply loaded already.
        const QDateTime later = noon.addSecs(3600);
        rig.ingest(snapshot(later, {model(QStringLiteral("ollama/a"), true),
                                    model(QStringLiteral("ollama/b"), true)}),
                   later);
        QVERIFY(rig.fired().isEmpty());
        QCOMPARE(rig.notifier.authorizationRequests, 0);
    }

    void deliveryFollowsThePreference() {
        Rig rig;
        rig.prefs.setAlertDelivery(AlertDelivery::menuBarBadge);
        rig.ingest(snapshot(noon, {}), noon);
        rig.ingest(snapshot(noon.addSecs(10), {model(QStringLiteral("ollama/a"), true),
                                               model(QStringLiteral("ollama/b"), true)}),
                   noon.addSecs(10));
        QCOMPARE(rig.badge.attentionCount(), 2);
        QCOMPARE(rig.notifier.authorizationRequests, 0);
        QVERIFY(rig.notifier.delivered.isEmpty());

        rig.prefs.setAlertDelivery(AlertDelivery::both);
        rig.ingest(snapshot(noon.addSecs(20), {model(QStringLiteral("ollama/c"), true)}), noon.addSecs(20));
        QCOMPARE(rig.badge.attentionCount(), 3);
        QCOMPARE(rig.notifier.delivered.size(), 1);

        // Without a notifier or a badge, the alert still counts in analytics.
        InMemoryUserDefaults defaults;
        AppPreferences prefs(defaults);
        prefs.setAlertsMasterEnabled(true);
        RecordingAnalytics analytics;
        AlertController bare(std::make_shared<DefaultAlertEvaluator>(), nullptr, prefs, nullptr,
                             analytics.tracking());
        awaitDone(bare.ingest(snapshot(noon, {}), noon));
        awaitDone(bare.ingest(snapshot(noon.addSecs(10), {model(QStringLiteral("ollama/a"), true)}),
                              noon.addSecs(10)));
        QCOMPARE(analytics.events().filter(QStringLiteral("alert_fired")).size(), 1);
        QVERIFY(bare.didRequestAuthorization());
    }

    void aPassWaitingForPermissionDoesNotRepeatAlerts() {
        // A notifier whose permission prompt stays open until the test answers it.
        class SlowNotifier : public FakeNotifier {
        public:
            QFuture<bool> requestAuthorization() override {
                ++authorizationRequests;
                prompt.start();
                return prompt.future();
            }
            QPromise<bool> prompt;
        };
        InMemoryUserDefaults defaults;
        AppPreferences prefs(defaults);
        prefs.setAlertsMasterEnabled(true);
        SlowNotifier notifier;
        RecordingAnalytics analytics;
        AlertController controller(std::make_shared<DefaultAlertEvaluator>(), &notifier, prefs, nullptr,
                                   analytics.tracking());
        awaitDone(controller.ingest(snapshot(noon, {}), noon));
        const EngineSnapshot loaded = snapshot(noon.addSecs(10), {model(QStringLiteral("ollama/a"), true)});
        QFuture<void> waiting = controller.ingest(loaded, noon.addSecs(10));
        QVERIFY(!waiting.isFinished());
        // The next sample still compares with the older snapshot, but the cool-down holds the alert back.
        awaitDone(controller.ingest(snapshot(noon.addSecs(20), {model(QStringLiteral("ollama/a"), true)}),
                                    noon.addSecs(20)));
        QCOMPARE(analytics.events().filter(QStringLiteral("alert_fired")).size(), 1);
        QCOMPARE(notifier.authorizationRequests, 1);
        notifier.prompt.addResult(true);
        notifier.prompt.finish();
        awaitDone(waiting);
        QCOMPARE(notifier.delivered.size(), 1);
        // The pass that ended last does not put the older snapshot back.
        QCOMPARE(controller.previous()->capturedAt, noon.addSecs(20));
    }

    void runtimesAreReportedOncePerRun() {
        Rig rig;
        rig.prefs.setAlertsMasterEnabled(false);
        DetectedApp lmStudio;
        lmStudio.id = lmStudio.name = QStringLiteral("LM Studio");
        lmStudio.runtimeKinds = {Runtime::lmStudio};
        for (int i = 0; i < 3; ++i)
            rig.ingest(snapshot(noon.addSecs(i),
                                {model(QStringLiteral("ollama/a"), true),
                                 model(QStringLiteral("lmstudio/b"), false)},
                                {lmStudio}),
                       noon.addSecs(i));
        QStringList events = rig.analytics.events();
        events.sort();
        QCOMPARE(events, QStringList({QStringLiteral("runtime_detected runtime=lm_studio"),
                                      QStringLiteral("runtime_detected runtime=ollama")}));
    }

    void badgeStore() {
        AlertBadgeStore store;
        QSignalSpy counts(&store, &AlertBadgeStore::attentionCountChanged);
        QSignalSpy states(&store, &AlertBadgeStore::guardStateChanged);
        store.clear();
        QCOMPARE(counts.size() + states.size(), 0);
        store.recordAlert();
        store.recordAlert();
        MemoryGuardAssessment warning;
        warning.state = MemoryGuardState::warning;
        store.recordGuardAlert(warning);
        QCOMPARE(store.attentionCount(), 3);
        QCOMPARE(store.guardState(), MemoryGuardState::warning);
        QCOMPARE(counts.size(), 3);
        store.updateGuardState(MemoryGuardState::warning);
        store.recordGuardAlert(warning);
        QCOMPARE(states.size(), 1);
        QCOMPARE(counts.size(), 4);
        store.updateGuardState(MemoryGuardState::growing);
        QCOMPARE(store.attentionCount(), 4);
        store.clear();
        QCOMPARE(store.attentionCount(), 0);
        QCOMPARE(store.guardState(), MemoryGuardState::watching);
        QCOMPARE(&AlertBadgeStore::shared(), &AlertBadgeStore::shared());
    }
};

QTEST_GUILESS_MAIN(TestAlertController)
#include "tst_AlertController.moc"
