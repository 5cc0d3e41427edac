#include "telemetry/analytics/AppLifecycleAnalytics.h"
#include "telemetry/analytics/OwnerGuessAnalytics.h"
#include "telemetry/analytics/ScreenTracking.h"

#include "FakeClock.h"
#include "detection/DetectionRecords.h"
#include "platform/UserDefaults.h"
#include "telemetry/BundleInfo.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsEvent.h"

#include <QShowEvent>
#include <QTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

class RecordingTracking : public AnalyticsTracking {
public:
    void track(const AnalyticsEvent& event) override {
        QMutexLocker locker(&mutex);
        events.append(event);
    }
    QStringList names() const {
        QStringList list;
        for (const AnalyticsEvent& event : events)
            list << event.name();
        return list;
    }
    QMutex mutex;
    QList<AnalyticsEvent> events;
};

const QDateTime launch(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

SystemFacts facts() {
    SystemFacts value;
    value.osMajorVersion = QStringLiteral("12");
    value.appleSilicon = false;
    value.physicalMemoryBytes = (quint64(16) << 30) + 123456;
    return value;
}

BundleInfo bundle(const QString& version) {
    BundleInfo info;
    info.shortVersion = version;
    return info;
}

DetectedModel model(const QString& id, std::optional<QString> owner, std::optional<OwnerGuess> guess,
                    ModelFormat format = ModelFormat::gguf) {
    DetectedModel value;
    value.id = id;
    value.name = id;
    value.format = format;
    value.ownerBundleID = std::move(owner);
    value.ownerGuess = std::move(guess);
    return value;
}

OwnerGuess guess(OwnerGuess::Source source, std::optional<QString> bundleID) {
    OwnerGuess value;
    value.source = source;
    value.bundleID = std::move(bundleID);
    return value;
}

} // namespace

class tst_UsageReporters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstAndLaterLaunches() {
        InMemoryUserDefaults defaults;
        {
            RecordingTracking analytics;
            AppLifecycleAnalytics lifecycle(defaults, analytics, {}, facts(), bundle(QStringLiteral("1.0")));
            lifecycle.start(launch);
            lifecycle.start(launch.addSecs(5)); // once per process
            QCOMPARE(analytics.events,
                     (QList<AnalyticsEvent>{AnalyticsEvent::appFirstLaunch(QStringLiteral("12"), false, 16),
                                            AnalyticsEvent::plain(AnalyticsEvent::Kind::appLaunch)}));
            QCOMPARE(defaults.value(AppLifecycleAnalytics::didRecordFirstLaunchKey), QVariant(true));
            QCOMPARE(defaults.dateValue(AppLifecycleAnalytics::firstLaunchDateKey), launch);
        }
        RecordingTracking analytics;
        AppLifecycleAnalytics lifecycle(defaults, analytics, {}, facts(), bundle(QStringLiteral("1.1")));
        lifecycle.start(launch.addDays(1));
        QCOMPARE(analytics.names(),
                 (QStringList{QStringLiteral("app_launch"), QStringLiteral("update_installed")}));
        QCOMPARE(defaults.dateValue(AppLifecycleAnalytics::firstLaunchDateKey), launch);
    }

    void quitOnceWithWholeSeconds_data() {
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("0.4 s") << 400 << qint64(0);
        QTest::newRow("0.6 s rounds to one") << 600 << qint64(1);
        QTest::newRow("1.5 s") << 1500 << qint64(2);
        QTest::newRow("2.49 s") << 2490 << qint64(2);
        QTest::newRow("clock went back") << -3000 << qint64(0);
    }
    void quitOnceWithWholeSeconds() {
        QFETCH(int, milliseconds);
        QFETCH(qint64, seconds);
        InMemoryUserDefaults defaults;
        RecordingTracking analytics;
        int flushes = 0;
        AppLifecycleAnalytics lifecycle(
            defaults, analytics, [&] { ++flushes; }, facts(), bundle(QStringLiteral("1.0")));
        lifecycle.start(launch);
        analytics.events.clear();
        lifecycle.sendQuit(launch.addMSecs(milliseconds));
        lifecycle.sendQuit(launch.addSecs(100));
        QCOMPARE(analytics.events, QList<AnalyticsEvent>{AnalyticsEvent::appQuit(seconds)});
        QCOMPARE(flushes, 1);
    }

    void quitFromSeveralThreadsIsSentOnce() {
        InMemoryUserDefaults defaults;
        RecordingTracking analytics;
        std::atomic<int> flushes = 0;
        AppLifecycleAnalytics lifecycle(
            defaults, analytics, [&] { ++flushes; }, facts(), bundle(QStringLiteral("1.0")));
        lifecycle.start(launch);
        QList<QThread*> threads;
        for (int i = 0; i < 4; ++i)
            threads << QThread::create([&] { lifecycle.sendQuit(launch.addSecs(3)); });
        for (QThread* thread : threads)
            thread->start();
        for (QThread* thread : threads) {
            thread->wait();
            delete thread;
        }
        QCOMPARE(analytics.names().count(QStringLiteral("app_quit")), 1);
        QCOMPARE(flushes.load(), 1);
    }

    void quitsWhenTheApplicationDoes() {
        InMemoryUserDefaults defaults;
        RecordingTracking analytics;
        int flushes = 0;
        AppLifecycleAnalytics lifecycle(
            defaults, analytics, [&] { ++flushes; }, facts(), bundle(QStringLiteral("1.0")),
            [] { return launch.addSecs(42); });
        lifecycle.start(launch);
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(analytics.events.last(), AnalyticsEvent::appQuit(42));
        QCOMPARE(flushes, 1);
    }

    void launchVersion() {
        InMemoryUserDefaults defaults;
        QList<AnalyticsEvent> events;
        const AnalyticsTrack track = [&](const AnalyticsEvent& event) { events.append(event); };
        BundleInfo bundle;
        bundle.shortVersion = QStringLiteral(" 1.0 \n");
        AppLifecycleAnalytics::recordLaunchVersion(defaults, bundle, track);
        QCOMPARE(defaults.stringValue(AppLifecycleAnalytics::lastRunVersionKey()), QStringLiteral("1.0"));
        QVERIFY(events.isEmpty());
        AppLifecycleAnalytics::recordLaunchVersion(defaults, bundle, track);
        QVERIFY(events.isEmpty());
        bundle.shortVersion = QStringLiteral("1.1");
        AppLifecycleAnalytics::recordLaunchVersion(defaults, bundle, track);
        QCOMPARE(events, QList<AnalyticsEvent>{AnalyticsEvent::updateInstalled(QStringLiteral("1.1"))});
        bundle.shortVersion.reset();
        AppLifecycleAnalytics::recordLaunchVersion(defaults, bundle, track);
        QCOMPARE(defaults.stringValue(AppLifecycleAnalytics::lastRunVersionKey()), QStringLiteral("1.1"));
    }

    void ownerGuesses() {
        InMemoryUserDefaults defaults;
        QList<AnalyticsEvent> events;
        const AnalyticsTrack track = [&](const AnalyticsEvent& event) { events.append(event); };
        using S = OwnerGuess::Source;
        {
            OwnerGuessAnalytics reporter(defaults, track);
            reporter.report({model(QStringLiteral("a"), QStringLiteral("com.ollama"), std::nullopt)});
            QVERIFY(events.isEmpty()); // every model has an owner

            const QList<DetectedModel> models = {
                model(QStringLiteral("owned"), QStringLiteral("com.ollama"), std::nullopt),
                model(QStringLiteral("guessed"), std::nullopt,
                      guess(S::appSupportFolder, QStringLiteral("com.acme.whisper-app")), ModelFormat::ggml),
                model(QStringLiteral("shared"), std::nullopt, guess(S::sharedCache, std::nullopt)),
                model(QStringLiteral("unknown"), std::nullopt, std::nullopt),
            };
            reporter.report(models);
            QCOMPARE(events, (QList<AnalyticsEvent>{
                                 AnalyticsEvent::unattributedModelsFound(1, 1, 1),
                                 AnalyticsEvent::ownerGuessed(
                                     AnalyticsAppIdentifier{QStringLiteral("com_acme_whisper-app")},
                                     AnalyticsOwnerClue::appSupportFolder, AnalyticsModelFormat::other)}));
            reporter.report(models);
            QCOMPARE(events.size(), 2); // counts once per run, each app once
        }
        QCOMPARE(defaults.stringArrayValue(OwnerGuessAnalytics::reportedAppIDsKey),
                 QStringList{QStringLiteral("com_acme_whisper-app")});

        // After a restart: counts again, the known app never again, a new one is added in sorted order.
        events.clear();
        OwnerGuessAnalytics reporter(defaults, track);
        reporter.report({
            model(QStringLiteral("guessed"), std::nullopt,
                  guess(S::runningProcess, QStringLiteral("com.acme.whisper-app"))),
            model(QStringLiteral("b"), std::nullopt, guess(S::appContainer, QStringLiteral("ai.beta.App")),
                  ModelFormat::coreML),
        });
        QCOMPARE(events, (QList<AnalyticsEvent>{AnalyticsEvent::unattributedModelsFound(2, 0, 0),
                                                AnalyticsEvent::ownerGuessed(
                                                    AnalyticsAppIdentifier{QStringLiteral("ai_beta_App")},
                                                    AnalyticsOwnerClue::appContainer,
                                                    AnalyticsModelFormat::coreML)}));
        QCOMPARE(defaults.stringArrayValue(OwnerGuessAnalytics::reportedAppIDsKey),
                 (QStringList{QStringLiteral("ai_beta_App"), QStringLiteral("com_acme_whisper-app")}));
    }

    void appIdentifiers_data() {
        QTest::addColumn<QString>("bundleID");
        QTest::addColumn<bool>("valid");
        QTest::newRow("three words") << QStringLiteral("com.example.app") << true;
        QTest::newRow("hyphens") << QStringLiteral("io.my-co.tool-2") << true;
        QTest::newRow("no dot") << QStringLiteral("whisper") << false;
        QTest::newRow("space") << QStringLiteral("com.my app.x") << false;
        QTest::newRow("underscore") << QStringLiteral("com.my_app") << false;
        QTest::newRow("double dot") << QStringLiteral("com..app") << false;
        QTest::newRow("trailing dot") << QStringLiteral("com.app.") << false;
        QTest::newRow("trailing line feed") << QStringLiteral("com.example.app\n") << false;
        QTest::newRow("path") << QStringLiteral("/home/u/.cache/x.y") << false;
        QTest::newRow("101 characters") << QStringLiteral("a.") + QString(99, u'b') << false;
        QTest::newRow("100 characters") << QStringLiteral("a.") + QString(98, u'b') << true;
    }
    void appIdentifiers() {
        QFETCH(QString, bundleID);
        QFETCH(bool, valid);
        QCOMPARE(OwnerGuessAnalytics::isValidAppIdentifier(bundleID), valid);
        InMemoryUserDefaults defaults;
        QList<AnalyticsEvent> events;
        OwnerGuessAnalytics reporter(defaults, [&](const AnalyticsEvent& event) { events.append(event); });
        reporter.report(
            {model(QStringLiteral("m"), std::nullopt, guess(OwnerGuess::Source::runningProcess, bundleID))});
        QCOMPARE(events.size(), valid ? 2 : 1);
        QCOMPARE(defaults.contains(OwnerGuessAnalytics::reportedAppIDsKey), valid);
    }

    void screenTracking() {
        RecordingTracking analytics;
        FakeClock clock;
        QObject view;
        ScreenTracking* tracking =
            ScreenTracking::trackScreen(&view, AnalyticsScreen::reclaim, analytics, clock);
        QHideEvent hide;
        QShowEvent show;
        QCoreApplication::sendEvent(&view, &hide); // a hide without a show reports nothing
        QVERIFY(analytics.events.isEmpty());
        QCoreApplication::sendEvent(&view, &show);
        QVERIFY(tracking->enteredAt());
        clock.advance(std::chrono::milliseconds(2600));
        QCoreApplication::sendEvent(&view, &hide);
        QCOMPARE(analytics.events,
                 (QList<AnalyticsEvent>{AnalyticsEvent::screenViewed(AnalyticsScreen::reclaim),
                                        AnalyticsEvent::screenExited(AnalyticsScreen::reclaim, 3)}));
        QVERIFY(!tracking->enteredAt());
        QCoreApplication::sendEvent(&view, &hide);
        QCOMPARE(analytics.events.size(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_UsageReporters)
#include "tst_UsageReporters.moc"
