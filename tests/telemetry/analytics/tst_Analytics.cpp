#include "telemetry/analytics/Analytics.h"

#include "FakeClock.h"
#include "RecordingProductAnalyticsClient.h"
#include "platform/UserDefaults.h"
#include "telemetry/LiveTelemetry.h"
#include "telemetry/analytics/HostedAnalyticsBackend.h"
#include "telemetry/analytics/SecretStore.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace std::chrono_literals;
using testing::FakeClock;
using testing::RecordingProductAnalyticsClient;

namespace {

// A secret store that works, like a desktop with a secret service.
class MemorySecretStore : public SecretStore {
public:
    std::optional<QByteArray> read(const QString& service, const QString& account) override {
        const QMutexLocker locker(&mutex_);
        return items_.contains(service + QLatin1Char('/') + account)
                   ? std::optional(items_.value(service + QLatin1Char('/') + account))
                   : std::nullopt;
    }
    bool write(const QString& service, const QString& account, const QByteArray& data) override {
        const QMutexLocker locker(&mutex_);
        items_.insert(service + QLatin1Char('/') + account, data);
        return true;
    }
    QMutex mutex_;
    QMap<QString, QByteArray> items_;
};

BundleInfo bundleWithKey(const QString& key) {
    BundleInfo bundle;
    bundle.shortVersion = QStringLiteral("1.3.0");
    bundle.buildNumber = QStringLiteral("41");
    bundle.analyticsAPIKey = key;
    bundle.analyticsHost = QStringLiteral(" https://analytics.example.org ");
    return bundle;
}

struct Fixture {
    explicit Fixture(const QString& key = QStringLiteral("phc_project"))
        : client(std::make_shared<RecordingProductAnalyticsClient>()), bundle(bundleWithKey(key)),
          analytics(defaults, secrets, clock, bundle, [this](const QString& installID) {
              return std::unique_ptr<AnalyticsBackend>(
                  HostedAnalyticsBackend::makeFromBundle(bundle, installID, client));
          }) {}

    std::shared_ptr<RecordingProductAnalyticsClient> client;
    BundleInfo bundle;
    InMemoryUserDefaults defaults;
    MemorySecretStore secrets;
    FakeClock clock;
    Analytics analytics;
};

QStringList capturedNames(const RecordingProductAnalyticsClient& client) {
    QStringList names;
    for (const auto& capture : client.captures())
        names << capture.name;
    return names;
}

} // namespace

class AnalyticsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutKeyNothingHappens_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces and a line break") << QStringLiteral("  \n ");
    }
    void withoutKeyNothingHappens() {
        QFETCH(QString, key);
        Fixture f(key);
        QVERIFY(!f.analytics.bootstrap());
        f.analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::appLaunch));
        f.analytics.flush();
        f.analytics.drain();
        QVERIFY(f.client->calls().isEmpty());
        QVERIFY(!f.analytics.bootstrap());
        // The context still refreshes.
        QVERIFY(f.analytics.refreshTimer().isActive());
    }

    void liveClientsNeedTheirBuildSettings() {
        FakeClock clock;
        BundleInfo bundle;
        bundle.analyticsAPIKey = QStringLiteral(" ");
        bundle.crashReportingDSN = QStringLiteral("\n");
        QVERIFY(!liveAnalyticsBackendFactory(bundle, clock)(QStringLiteral("id")));
        QVERIFY(!makeLiveCrashReportClient(bundle, clock, {}));
        bundle.analyticsAPIKey = QStringLiteral("key");
        bundle.crashReportingDSN = QStringLiteral("https://k@reports.example.org/1");
        QVERIFY(liveAnalyticsBackendFactory(bundle, clock)(QStringLiteral("id")));
        QVERIFY(makeLiveCrashReportClient(bundle, clock, {}));
    }

    void eventsArriveInOrderWithContext() {
        Fixture f;
        QVERIFY(f.analytics.bootstrap());
        QVERIFY(f.analytics.bootstrap());
        for (int i = 0; i < 30; ++i)
            f.analytics.track(AnalyticsEvent::appQuit(i));
        f.analytics.track(AnalyticsEvent::runtimeDetected(AnalyticsRuntime::llamaCpp));
        f.analytics.track(AnalyticsEvent::settingChanged(
            "detection_source", AnalyticsSettingValue::choice(QStringLiteral("whisperCpp"))));
        f.analytics.drain();
        const auto captures = f.client->captures();
        QCOMPARE(captures.size(), 32);
        for (int i = 0; i < 30; ++i)
            QCOMPARE(captures[i].properties.value(QStringLiteral("session_seconds")).toLongLong(), qint64(i));
        QCOMPARE(f.client->calls().first(), QStringLiteral("setup"));
        QCOMPARE(f.client->configurations().size(), 1);

        const QVariantMap& properties = captures[30].properties;
        QCOMPARE(properties.value(QStringLiteral("runtime")), QVariant(QStringLiteral("llama_cpp")));
        QCOMPARE(properties.value(QStringLiteral("$ip")), QVariant(QStringLiteral("0")));
        QCOMPARE(properties.value(QStringLiteral("install_id")).toString(), f.analytics.installID());
        QCOMPARE(properties.value(QStringLiteral("app_version")), QVariant(QStringLiteral("1.3.0")));
        QCOMPARE(properties.value(QStringLiteral("app_build")), QVariant(QStringLiteral("41")));
        QCOMPARE(properties.value(QStringLiteral("days_since_first_launch")), QVariant(qint64(0)));
        QCOMPARE(properties.size(), 6);
        QCOMPARE(captures[31].properties.value(QStringLiteral("new_value")),
                 QVariant(QStringLiteral("whisperCpp")));

        const ProductAnalyticsConfiguration configuration = f.client->configurations().first();
        QCOMPARE(configuration.apiKey, QStringLiteral("phc_project"));
        QCOMPARE(configuration.host, QStringLiteral("https://analytics.example.org"));
        QCOMPARE(configuration.anonymousID, f.analytics.installID());
        QCOMPARE(configuration.flushAt, 20);
        QCOMPARE(configuration.flushInterval, 30000ms);
        QCOMPARE(configuration.maxQueueSize, 1000);
        QCOMPARE(configuration.maxBatchSize, 50);
        QVERIFY(!configuration.captureApplicationLifecycleEvents && !configuration.captureScreenViews &&
                !configuration.personProfiles && !configuration.preloadFeatureFlags);
        QVERIFY(bool(configuration.beforeSend));
    }

    void optOutStopsEverythingAfterIt() {
        Fixture f;
        f.analytics.bootstrap();
        f.analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::appLaunch));
        f.analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::menuBarOpened));
        f.analytics.setEnabled(false);
        QVERIFY(!f.analytics.isEnabled());
        QCOMPARE(f.defaults.value(Analytics::enabledKey), QVariant(false));
        // From any thread, nothing tracked after the opt-out goes anywhere.
        QList<QFuture<void>> senders;
        for (int i = 0; i < 4; ++i)
            senders << QtConcurrent::run([&f] {
                for (int j = 0; j < 20; ++j)
                    f.analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::feedbackOpened));
            });
        for (auto& sender : senders)
            sender.waitForFinished();
        f.analytics.flush();
        f.analytics.drain();
        QCOMPARE(f.client->calls(),
                 QStringList({QStringLiteral("setup"), QStringLiteral("capture app_launch"),
                              QStringLiteral("capture menu_bar_opened"), QStringLiteral("flush"),
                              QStringLiteral("close")}));

        // Turning it on again starts a new client with the next event.
        f.analytics.setEnabled(true);
        f.analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::appBecameActive));
        f.analytics.drain();
        QCOMPARE(f.client->calls().mid(5),
                 QStringList({QStringLiteral("setup"), QStringLiteral("capture app_became_active")}));
    }

    void storedOptOutIsHonouredBeforeAnyChoice() {
        Fixture f;
        f.defaults.setValue(Analytics::enabledKey, false);
        f.analytics.bootstrap();
        f.analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::appLaunch));
        f.analytics.drain();
        QVERIFY(f.client->calls().isEmpty());
    }

    void flushBeforeTheFirstEventDoesNothing() {
        Fixture f;
        f.analytics.bootstrap();
        f.analytics.flush();
        f.analytics.drain();
        QVERIFY(f.client->calls().isEmpty());
    }

    void flushBeforeQuitWaitsBoundedly() {
        Fixture f;
        f.analytics.bootstrap();
        f.analytics.track(AnalyticsEvent::appQuit(12));
        QVERIFY(f.analytics.flushBeforeQuit(2000ms));
        QCOMPARE(f.client->calls().last(), QStringLiteral("flush"));
        QCOMPARE(capturedNames(*f.client), QStringList({QStringLiteral("app_quit")}));

        f.client->setFlushDelay(5000ms);
        f.analytics.track(AnalyticsEvent::appQuit(13));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!f.analytics.flushBeforeQuit(300ms));
        QVERIFY(timer.elapsed() < 3000);
    }

    void bootstrapKeepsTheIdentifier() {
        InMemoryUserDefaults defaults;
        MemorySecretStore secrets;
        FakeClock clock;
        {
            Analytics analytics(defaults, secrets, clock, bundleWithKey({}), {});
            analytics.bootstrap();
            QVERIFY(!QUuid::fromString(analytics.installID()).isNull());
            QCOMPARE(defaults.value(AnalyticsInstallID::fallbackKey).toString(), analytics.installID());
            QCOMPARE(secrets.read(AnalyticsInstallID::secretService, AnalyticsInstallID::secretAccount),
                     std::optional(analytics.installID().toUtf8()));
            QCOMPARE(defaults.dateValue(AnalyticsInstallID::firstLaunchDateKey), std::optional(clock.now()));
            QCOMPARE(analytics.context().installID, analytics.installID());
            QCOMPARE(analytics.refreshTimer().interval(), 60000);
            QVERIFY(analytics.refreshTimer().isActive());
            clock.advance(std::chrono::hours(49));
            analytics.refreshContext();
            QCOMPARE(analytics.context().daysSinceFirstLaunch, qint64(2));
        }
        const QString first = defaults.value(AnalyticsInstallID::fallbackKey).toString();
        // The next launch reads it back; without a secret store the defaults keep it.
        NoSecretStore none;
        AnalyticsInstallID again(defaults, none);
        QCOMPARE(again.current(), first);
    }

    void identifierResolution() {
        InMemoryUserDefaults defaults;
        MemorySecretStore secrets;
        const QString stored = QStringLiteral("8A1F3C52-4B6E-4D3A-9C1E-2F7B8D9E0A11");
        defaults.setValue(AnalyticsInstallID::fallbackKey, stored);
        secrets.write(AnalyticsInstallID::secretService, AnalyticsInstallID::secretAccount, "not a uuid");
        AnalyticsInstallID id(defaults, secrets);
        QCOMPARE(id.current(), stored);
        // The fallback is written back to the secret store.
        QCOMPARE(secrets.read(AnalyticsInstallID::secretService, AnalyticsInstallID::secretAccount),
                 std::optional(stored.toUtf8()));
        const QString keychained = QStringLiteral("11111111-2222-4333-8444-555555555555");
        secrets.write(AnalyticsInstallID::secretService, AnalyticsInstallID::secretAccount,
                      keychained.toUtf8());
        QCOMPARE(id.current(), stored); // cached for the process
        AnalyticsInstallID later(defaults, secrets);
        QCOMPARE(later.current(), keychained);
    }

    void daysSinceFirstLaunch() {
        InMemoryUserDefaults defaults;
        const QDateTime first(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
        QCOMPARE(AnalyticsInstallID::daysSinceFirstLaunch(first, defaults), qint64(0));
        QCOMPARE(AnalyticsInstallID::daysSinceFirstLaunch(first.addSecs(86399), defaults), qint64(0));
        QCOMPARE(AnalyticsInstallID::daysSinceFirstLaunch(first.addSecs(86400), defaults), qint64(1));
        QCOMPARE(AnalyticsInstallID::daysSinceFirstLaunch(first.addDays(10).addSecs(5), defaults),
                 qint64(10));
        QCOMPARE(AnalyticsInstallID::daysSinceFirstLaunch(first.addDays(-3), defaults), qint64(0));
        defaults.setValue(AnalyticsInstallID::firstLaunchDateKey, QStringLiteral("not a date"));
        QCOMPARE(AnalyticsInstallID::daysSinceFirstLaunch(first, defaults), qint64(0));
        QCOMPARE(defaults.dateValue(AnalyticsInstallID::firstLaunchDateKey), std::optional(first));
    }

    void outgoingHookAllowsOnlyListedClientProperties() {
        ProductAnalyticsEvent event;
        event.name = QStringLiteral("app_launch");
        event.properties = {{QStringLiteral("$device_model"), QStringLiteral("ThinkPad")},
                            {QStringLiteral("$os_version"), QStringLiteral("12")},
                            {QStringLiteral("$ip"), QStringLiteral("0")},
                            {QStringLiteral("$lib"), QStringLiteral("tarnwell")},
                            {QStringLiteral("list"), QVariantList{1, 2}},
                            {QStringLiteral("when"), QDateTime::currentDateTimeUtc()},
                            {QStringLiteral("flag"), true},
                            {QStringLiteral("ratio"), 0.5f},
                            {QStringLiteral("count"), qint64(3)},
                            {QStringLiteral("note"), QStringLiteral("from ann@example.org")},
                            {QStringLiteral("runtime"), QStringLiteral("llama_cpp")},
                            {QStringLiteral("where"), QStringLiteral("a/b")}};
        const ProductAnalyticsEvent sanitized = HostedAnalyticsBackend::sanitizeOutgoing(event);
        QCOMPARE(sanitized.name, event.name);
        QCOMPARE(sanitized.properties.keys(),
                 QStringList({QStringLiteral("$ip"), QStringLiteral("$lib"), QStringLiteral("$os_version"),
                              QStringLiteral("count"), QStringLiteral("flag"), QStringLiteral("note"),
                              QStringLiteral("ratio"), QStringLiteral("runtime")}));
        QCOMPARE(sanitized.properties.value(QStringLiteral("note")),
                 QVariant(QStringLiteral("from [email]")));
        QCOMPARE(sanitized.properties.value(QStringLiteral("runtime")),
                 QVariant(QStringLiteral("llama_cpp")));
    }

    void backendShutdownAndRestart() {
        auto client = std::make_shared<RecordingProductAnalyticsClient>();
        HostedAnalyticsBackend backend(QStringLiteral("k"), {}, QStringLiteral("not-a-uuid"), client);
        backend.flush();
        backend.shutdown();
        QVERIFY(client->calls().isEmpty());
        backend.start();
        backend.start();
        QCOMPARE(client->configurations().size(), 1);
        QVERIFY(client->configurations().first().anonymousID.isEmpty());
        backend.shutdown();
        backend.start();
        QCOMPARE(client->calls(), QStringList({QStringLiteral("setup"), QStringLiteral("flush"),
                                               QStringLiteral("close"), QStringLiteral("setup")}));
    }
};

QTEST_GUILESS_MAIN(AnalyticsTest)
#include "tst_Analytics.moc"
