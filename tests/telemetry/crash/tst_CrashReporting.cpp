#include "telemetry/crash/CrashReporting.h"

#include "FakeClock.h"
#include "RecordingCrashReportClient.h"
#include "TemporaryHome.h"
#include "platform/UserDefaults.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"

#include <QFile>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace std::chrono_literals;
using testing::FakeClock;
using testing::RecordingCrashReportClient;
using testing::TemporaryHome;

namespace {

BundleInfo bundleWithEndpoint(bool endpoint) {
    BundleInfo bundle;
    bundle.shortVersion = QStringLiteral("1.4.0");
    bundle.buildNumber = QStringLiteral("88");
    if (endpoint)
        bundle.crashReportingDSN = QStringLiteral("  https://key@reports.example.org/42\n");
    return bundle;
}

// Everything needed around one facade.
struct Fixture {
    explicit Fixture(bool endpoint = true) : store(home.layout(), clock, {}) {
        auto client = std::make_unique<RecordingCrashReportClient>();
        records = client->records();
        reporting = std::make_unique<CrashReporting>(defaults, store, clock, bundleWithEndpoint(endpoint),
                                                     std::move(client));
    }
    // The log's messages without their time stamps.
    QStringList logLines() {
        store.drain();
        QFile file(store.logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines << QString::fromUtf8(line.mid(line.indexOf("  ") + 2));
        return lines;
    }
    int sentEvents() {
        const QMutexLocker locker(&records->mutex);
        return int(records->events.size());
    }

    TemporaryHome home;
    FakeClock clock;
    InMemoryUserDefaults defaults;
    LocalDiagnosticsStore store;
    std::shared_ptr<RecordingCrashReportClient::Records> records;
    std::unique_ptr<CrashReporting> reporting;
};

} // namespace

class CrashReportingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutEndpointNothingStarts() {
        Fixture f(false);
        f.defaults.setValue(CrashReporting::enabledKey, true);
        f.reporting->start();
        f.reporting->breadcrumb(QStringLiteral("action"), QStringLiteral("unload llama3:8b"));
        QVERIFY(!f.reporting->isRemoteAllowed());
        QCOMPARE(f.records->starts, 0);
        QVERIFY(f.records->breadcrumbs.isEmpty());
        QCOMPARE(f.logLines(),
                 QStringList({QStringLiteral("launch env=production remoteConfigured=false enabled=true"),
                              QStringLiteral("breadcrumb [action] unload [model]")}));
    }

    void sendOnceStartsTheClientOnce() {
        Fixture f;
        f.defaults.setValue(CrashReporting::sendOncePendingKey, true);
        f.reporting->start();
        QCOMPARE(f.records->starts, 1);
        QCOMPARE(f.defaults.value(CrashReporting::sendOncePendingKey), QVariant(false));
        f.reporting->start();
        QCOMPARE(f.records->starts, 1);
        QCOMPARE(f.logLines(),
                 QStringList({QStringLiteral("launch env=production remoteConfigured=true enabled=false"),
                              QStringLiteral("recording-started env=production"),
                              QStringLiteral("launch env=production remoteConfigured=true enabled=false")}));
        const CrashReportOptions& options = f.records->options;
        QCOMPARE(options.dsn, QStringLiteral("https://key@reports.example.org/42"));
        QCOMPARE(options.environment, QStringLiteral("production"));
        QCOMPARE(options.release, QStringLiteral("tarnwell@1.4.0+88"));
        QCOMPARE(options.tracesSampleRate, 0.0);
        QVERIFY(!options.trackApplicationHangs);
        QVERIFY(bool(options.beforeSend));
    }

    void sendOnceWithoutEndpointStaysStored() {
        Fixture f(false);
        f.defaults.setValue(CrashReporting::sendOncePendingKey, true);
        f.reporting->start();
        QCOMPARE(f.defaults.value(CrashReporting::sendOncePendingKey), QVariant(true));
        QCOMPARE(f.records->starts, 0);
    }

    void consentWithoutItNothingIsSent() {
        Fixture f;
        f.reporting->start();
        QCOMPARE(f.records->starts, 0);
        f.reporting->setEnabled(true);
        QCOMPARE(f.records->starts, 1);
        QVERIFY(f.reporting->isEnabled());
        f.reporting->breadcrumb(QStringLiteral("navigation"), QStringLiteral("models"));
        f.reporting->setEnabled(false);
        f.reporting->breadcrumb(QStringLiteral("navigation"), QStringLiteral("reports"));
        QCOMPARE(f.records->breadcrumbs.size(), 1);
        QCOMPARE(f.records->breadcrumbs[0].category, QStringLiteral("navigation"));
        QCOMPARE(f.records->breadcrumbs[0].level, QStringLiteral("info"));
        QCOMPARE(f.records->breadcrumbs[0].message, QStringLiteral("models"));
        const QStringList lines = f.logLines();
        QCOMPARE(lines.mid(1, 3),
                 QStringList({QStringLiteral("crashReportingEnabled=true"),
                              QStringLiteral("launch env=production remoteConfigured=true enabled=true"),
                              QStringLiteral("recording-started env=production")}));
        QVERIFY(lines.contains(QStringLiteral("crashReportingEnabled=false")));
        QCOMPARE(lines.last(), QStringLiteral("breadcrumb [navigation] reports"));
    }

    void nonFatalIsLoggedAndSentScrubbed() {
        Fixture f;
        f.reporting->setEnabled(true);
        const int line = __LINE__ + 1;
        f.reporting->captureNonFatal(QStringLiteral("could not read /home/ann/x.gguf"));
        QCOMPARE(f.logLines().last(),
                 QStringLiteral("nonfatal tst_CrashReporting.cpp:%1 could not read [path]").arg(line));
        QCOMPARE(f.sentEvents(), 1);
        const CrashReportEvent event = f.records->events[0];
        QCOMPARE(event.level, QStringLiteral("error"));
        QCOMPARE(event.message, std::optional(QStringLiteral("could not read [path]")));
        QCOMPARE(event.fingerprint,
                 QStringList({QStringLiteral("nonfatal"), QStringLiteral("could not read [path]")}));
    }

    void rateLimitFiveInSixtySeconds() {
        Fixture f;
        f.reporting->setEnabled(true);
        for (int i = 0; i < 6; ++i) {
            f.reporting->captureNonFatal(QStringLiteral("failure %1").arg(i));
            f.clock.advance(100ms);
        }
        QCOMPARE(f.sentEvents(), 5);
        int logged = 0;
        for (const QString& line : f.logLines())
            logged += line.startsWith(QStringLiteral("nonfatal ")) ? 1 : 0;
        QCOMPARE(logged, 6);
        // 61 s after the first: the first stamp has left the window.
        f.clock.advance(std::chrono::milliseconds(61000 - 600));
        f.reporting->captureNonFatal(QStringLiteral("seventh"));
        QCOMPARE(f.sentEvents(), 6);
    }

    void wallClockSetBackDoesNotHoldReports() {
        FakeClock clock;
        NonFatalRateLimiter limiter(clock);
        for (int i = 0; i < 5; ++i)
            QVERIFY(limiter.allow());
        QVERIFY(!limiter.allow());
        clock.setWallTime(clock.now().addDays(-1));
        clock.advance(60s);
        QVERIFY(limiter.allow());
    }

    void refusedEventsLeaveNoStamp() {
        FakeClock clock;
        NonFatalRateLimiter limiter(clock);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(limiter.allow());
            clock.advance(10s);
        }
        // At 50 s: full. Refusals at 55 s must not push the next opening back.
        clock.advance(5s);
        QVERIFY(!limiter.allow());
        clock.advance(5s); // 60 s after the first stamp
        QVERIFY(limiter.allow());
        QVERIFY(!limiter.allow());
    }

    void nonFatalWithoutConsentLeavesNoStamps() {
        Fixture f;
        f.reporting->start();
        for (int i = 0; i < 5; ++i)
            f.reporting->captureNonFatal(QStringLiteral("before consent"));
        f.reporting->setEnabled(true);
        for (int i = 0; i < 5; ++i)
            f.reporting->captureNonFatal(QStringLiteral("after consent"));
        QCOMPARE(f.sentEvents(), 5);
    }

    void releaseNameWithoutVersions() {
        TemporaryHome home;
        FakeClock clock;
        InMemoryUserDefaults defaults;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        CrashReporting reporting(defaults, store, clock, {}, nullptr);
        QCOMPARE(reporting.releaseName(), QStringLiteral("tarnwell@0+0"));
        QVERIFY(reporting.dsn().isEmpty());
        defaults.setValue(CrashReporting::enabledKey, QStringLiteral("yes"));
        QVERIFY(!reporting.isEnabled());
    }

    void beforeSendScrubs() {
        CrashReportEvent event;
        event.message = QStringLiteral("failed on /Users/ann/gemma-2b.gguf");
        event.exceptions = {{QStringLiteral("SIGSEGV"), QStringLiteral("at ~/models/a")},
                            {QStringLiteral("E"), std::nullopt}};
        event.contexts = QMap<QString, QJsonObject>{
            {QStringLiteral("device"), {{QStringLiteral("model"), 1}}},
            {QStringLiteral("os"), {{QStringLiteral("name"), QStringLiteral("Linux")}}}};
        event.user = QJsonObject{{QStringLiteral("ip_address"), QStringLiteral("{{auto}}")}};
        event.extra = QVariantMap{{QStringLiteral("text"), QStringLiteral("phi-3 crashed")},
                                  {QStringLiteral("number"), 3}};
        const CrashReportEvent scrubbed = CrashReporting::scrubBeforeSend(event);
        QCOMPARE(scrubbed.message, std::optional(QStringLiteral("failed on [path]")));
        QCOMPARE(scrubbed.exceptions[0].value, std::optional(QStringLiteral("at [path]")));
        QCOMPARE(scrubbed.exceptions[1].value, std::nullopt);
        QCOMPARE(scrubbed.contexts->keys(), QStringList({QStringLiteral("os")}));
        QVERIFY(!scrubbed.user);
        QCOMPARE(*scrubbed.extra, (QVariantMap{{QStringLiteral("text"), QStringLiteral("[model] crashed")}}));

        const CrashReportEvent bare = CrashReporting::scrubBeforeSend(CrashReportEvent{});
        QVERIFY(!bare.contexts && !bare.extra && !bare.message);
    }
};

QTEST_GUILESS_MAIN(CrashReportingTest)
#include "tst_CrashReporting.moc"
