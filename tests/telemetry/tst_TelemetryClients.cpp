#include "telemetry/analytics/CaptureAnalyticsClient.h"
#include "telemetry/analytics/HostedAnalyticsBackend.h"
#include "telemetry/crash/CrashReporting.h"
#include "telemetry/crash/EnvelopeCrashReportClient.h"
#include "telemetry/linux/LiveTelemetryTransport.h"

#include "FakeClock.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace std::chrono_literals;
using testing::FakeClock;
using testing::TemporaryHome;
using testing::TestHttpServer;

namespace {

const QString batchPath = QStringLiteral("/batch/");

QString hostOf(const TestHttpServer& server) {
    return server.url(QStringLiteral("/")).toString();
}

ProductAnalyticsConfiguration configurationFor(const TestHttpServer& server) {
    HostedAnalyticsBackend backend(QStringLiteral("phc_key"), hostOf(server),
                                   QStringLiteral("8A1F3C52-4B6E-4D3A-9C1E-2F7B8D9E0A11"), nullptr);
    return backend.makeConfiguration();
}

QList<QJsonArray> sentBatches(const TestHttpServer& server) {
    QList<QJsonArray> batches;
    for (const auto& request : server.requestsTo(batchPath))
        batches << QJsonDocument::fromJson(request.body).object().value(QStringLiteral("batch")).toArray();
    return batches;
}

int sentEventCount(const TestHttpServer& server) {
    int count = 0;
    for (const QJsonArray& batch : sentBatches(server))
        count += int(batch.size());
    return count;
}

// A capture client pointed at a real server on 127.0.0.1 whose batch route answers `status`.
struct AnalyticsClientFixture {
    explicit AnalyticsClientFixture(int status = 200)
        : client(std::make_shared<LiveTelemetryTransport>(), clock), configuration(configurationFor(server)) {
        server.setRoute(batchPath, {status, "{}"});
    }
    TestHttpServer server;
    FakeClock clock;
    CaptureAnalyticsClient client;
    ProductAnalyticsConfiguration configuration;
};

// The event object of an envelope (its third line).
QJsonObject envelopeEvent(const QByteArray& body) {
    const QList<QByteArray> lines = body.split('\n');
    return lines.size() >= 3 ? QJsonDocument::fromJson(lines[2]).object() : QJsonObject();
}

} // namespace

class TelemetryClientsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyHttpsOrLocalPlainHttp_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QStringLiteral("https://analytics.example.org/batch/") << true;
        QTest::newRow("http on 127.0.0.1") << QStringLiteral("http://127.0.0.1:8000/batch/") << true;
        QTest::newRow("http elsewhere") << QStringLiteral("http://analytics.example.org/batch/") << false;
        QTest::newRow("http on localhost by name") << QStringLiteral("http://localhost:8000/") << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://example.org/") << false;
        QTest::newRow("no host") << QStringLiteral("https:///batch/") << false;
    }
    void onlyHttpsOrLocalPlainHttp() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(TelemetryTransport::isAllowedDestination(QUrl(url)), allowed);
    }

    void analyticsBatchesAtTwentyEvents() {
        AnalyticsClientFixture f;
        auto& [server, clock, client, configuration] = f;
        client.setup(configuration);
        for (int i = 0; i < 19; ++i)
            client.capture(QStringLiteral("app_quit"), {{QStringLiteral("session_seconds"), i}});
        QVERIFY(client.flush(0ms) == false); // nothing waited for
        // Nineteen were sent by that flush; the next twenty fill the queue and go on their own.
        QTRY_COMPARE(sentEventCount(server), 19);
        for (int i = 0; i < 20; ++i)
            client.capture(QStringLiteral("menu_bar_opened"),
                           {{QStringLiteral("$device_model"), QStringLiteral("X1")},
                            {QStringLiteral("$ip"), QStringLiteral("0")}});
        QTRY_COMPARE(sentEventCount(server), 39);

        const auto request = server.requestsTo(batchPath).last();
        QCOMPARE(request.method, QByteArray("POST"));
        QVERIFY(request.headers.value("content-type").startsWith("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value(QStringLiteral("api_key")).toString(), QStringLiteral("phc_key"));
        const QJsonObject event = body.value(QStringLiteral("batch")).toArray().first().toObject();
        QCOMPARE(event.value(QStringLiteral("event")).toString(), QStringLiteral("menu_bar_opened"));
        QCOMPARE(event.value(QStringLiteral("distinct_id")).toString(),
                 QStringLiteral("8A1F3C52-4B6E-4D3A-9C1E-2F7B8D9E0A11"));
        QVERIFY(!event.value(QStringLiteral("uuid")).toString().isEmpty());
        QCOMPARE(event.value(QStringLiteral("timestamp")).toString(),
                 QStringLiteral("2026-01-15T12:00:00.000Z"));
        const QJsonObject properties = event.value(QStringLiteral("properties")).toObject();
        QVERIFY(!properties.contains(QStringLiteral("$device_model")));
        QCOMPARE(properties.value(QStringLiteral("$ip")).toString(), QStringLiteral("0"));
        QCOMPARE(properties.value(QStringLiteral("$lib")).toString(), CaptureAnalyticsClient::libraryName());
        QCOMPARE(properties.value(QStringLiteral("$process_person_profile")), QJsonValue(false));
    }

    void analyticsBatchesHoldAtMostFifty() {
        AnalyticsClientFixture f;
        auto& [server, clock, client, configuration] = f;
        configuration.flushAt = 1000;
        client.setup(configuration);
        for (int i = 0; i < 120; ++i)
            client.capture(QStringLiteral("app_launch"), {});
        QVERIFY(client.flush(10s));
        QList<qsizetype> sizes;
        for (const QJsonArray& batch : sentBatches(server))
            sizes << batch.size();
        QCOMPARE(sizes, QList<qsizetype>({50, 50, 20}));
    }

    void analyticsQueueKeepsTheNewest() {
        AnalyticsClientFixture f;
        auto& [server, clock, client, configuration] = f;
        configuration.flushAt = 1000;
        configuration.maxQueueSize = 10;
        client.setup(configuration);
        for (int i = 0; i < 15; ++i)
            client.capture(QStringLiteral("app_quit"), {{QStringLiteral("session_seconds"), i}});
        QVERIFY(client.flush(10s));
        const QJsonArray batch = sentBatches(server).value(0);
        QCOMPARE(batch.size(), 10);
        QCOMPARE(batch.first()
                     .toObject()
                     .value(QStringLiteral("properties"))
                     .toObject()
                     .value(QStringLiteral("session_seconds"))
                     .toInt(),
                 5);
    }

    void analyticsRetriesAFailedBatch() {
        AnalyticsClientFixture f(503);
        auto& [server, clock, client, configuration] = f;
        client.setup(configuration);
        client.capture(QStringLiteral("app_launch"), {});
        QVERIFY(!client.flush(10s));
        server.setRoute(batchPath, {200, "{}"});
        QVERIFY(client.flush(10s));
        QCOMPARE(server.requestsTo(batchPath).size(), 2);
        QCOMPARE(sentBatches(server).last().size(), 1);
    }

    void analyticsSendsOnTheIntervalAndStopsWhenClosed() {
        AnalyticsClientFixture f;
        auto& [server, clock, client, configuration] = f;
        configuration.flushInterval = 100ms;
        client.setup(configuration);
        client.capture(QStringLiteral("app_launch"), {});
        QTRY_COMPARE(sentEventCount(server), 1);
        client.close();
        client.capture(QStringLiteral("app_quit"), {});
        QTest::qWait(300);
        QCOMPARE(sentEventCount(server), 1);
    }

    void analyticsSendsEachBatchOnceWhileARequestWaits() {
        // The request waits in an event loop of its own, where the interval timer and new events run.
        AnalyticsClientFixture f;
        auto& [server, clock, client, configuration] = f;
        TestHttpServer::Route slow(200, "{}");
        slow.delay = 300ms;
        server.setRoute(batchPath, slow);
        configuration.flushInterval = 20ms;
        configuration.flushAt = 2;
        client.setup(configuration);
        client.capture(QStringLiteral("app_launch"), {});
        client.capture(QStringLiteral("screen_viewed"), {});
        client.capture(QStringLiteral("app_quit"), {});
        QVERIFY(client.flush(10s));
        QCOMPARE(sentEventCount(server), 3);
    }

    void analyticsNeverSendsInTheClear() {
        AnalyticsClientFixture f;
        auto& [server, clock, client, configuration] = f;
        configuration.host = QStringLiteral("http://localhost:%1").arg(server.port());
        client.setup(configuration);
        client.capture(QStringLiteral("app_launch"), {});
        client.flush(5s);
        QVERIFY(server.requests().isEmpty());
    }

    void dsnGivesTheEnvelopeAddress_data() {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("envelope");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << QStringLiteral("https://abc@o1.ingest.example.io/42")
                               << QStringLiteral("https://o1.ingest.example.io/api/42/envelope/")
                               << QStringLiteral("abc");
        QTest::newRow("with a path and port")
            << QStringLiteral("https://abc@reports.example.org:8443/prefix/7")
            << QStringLiteral("https://reports.example.org:8443/prefix/api/7/envelope/")
            << QStringLiteral("abc");
        QTest::newRow("no key") << QStringLiteral("https://reports.example.org/7") << QString() << QString();
        QTest::newRow("no project") << QStringLiteral("https://abc@reports.example.org/") << QString()
                                    << QString();
        QTest::newRow("plain http elsewhere")
            << QStringLiteral("http://abc@reports.example.org/7") << QString() << QString();
        QTest::newRow("not an address") << QStringLiteral("placeholder") << QString() << QString();
    }
    void dsnGivesTheEnvelopeAddress() {
        QFETCH(QString, dsn);
        QFETCH(QString, envelope);
        QFETCH(QString, key);
        const auto endpoint = EnvelopeCrashReportClient::parseDsn(dsn);
        QCOMPARE(endpoint.envelopeUrl.toString(), envelope);
        QCOMPARE(endpoint.publicKey, envelope.isEmpty() ? QString() : key);
    }

    void crashReportEndToEnd() {
        TestHttpServer server;
        const QString path = QStringLiteral("/api/42/envelope/");
        server.setRoute(path, {200, R"({"id":"x"})"});
        FakeClock clock;
        TemporaryHome home;
        EnvelopeCrashReportClient client(std::make_shared<LiveTelemetryTransport>(), clock,
                                         home.path(QStringLiteral("pending-crash.json")));
        CrashReportOptions options;
        options.dsn = QStringLiteral("http://publickey@127.0.0.1:%1/42").arg(server.port());
        options.environment = QStringLiteral("production");
        options.release = QStringLiteral("tarnwell@1.0+3");
        options.beforeSend = &CrashReporting::scrubBeforeSend;
        client.start(options);
        client.addBreadcrumb(
            {clock.now(), QStringLiteral("info"), QStringLiteral("action"), QStringLiteral("unload ok")});
        CrashReportEvent event;
        event.level = QStringLiteral("error");
        event.message = QStringLiteral("could not open /home/ann/x");
        event.fingerprint = {QStringLiteral("nonfatal"), QStringLiteral("could not open [path]")};
        client.captureEvent(event);
        client.drain();

        const auto requests = server.requestsTo(path);
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].headers.value("x-sentry-auth").contains("sentry_key=publickey"));
        const QJsonObject sent = envelopeEvent(requests[0].body);
        QCOMPARE(sent.value(QStringLiteral("level")).toString(), QStringLiteral("error"));
        QCOMPARE(
            sent.value(QStringLiteral("message")).toObject().value(QStringLiteral("formatted")).toString(),
            QStringLiteral("could not open [path]"));
        QCOMPARE(sent.value(QStringLiteral("release")).toString(), QStringLiteral("tarnwell@1.0+3"));
        QCOMPARE(sent.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
        QCOMPARE(sent.value(QStringLiteral("fingerprint")).toArray().size(), 2);
        const QJsonObject contexts = sent.value(QStringLiteral("contexts")).toObject();
        QVERIFY(contexts.contains(QStringLiteral("os")));
        QVERIFY(!contexts.contains(QStringLiteral("device")));
        QVERIFY(!sent.contains(QStringLiteral("user")));
        const QJsonArray breadcrumbs =
            sent.value(QStringLiteral("breadcrumbs")).toObject().value(QStringLiteral("values")).toArray();
        QCOMPARE(breadcrumbs.size(), 1);
        QCOMPARE(breadcrumbs[0].toObject().value(QStringLiteral("category")).toString(),
                 QStringLiteral("action"));
        // The privacy texts promise reports without a stack trace.
        QVERIFY(!requests[0].body.contains("stacktrace"));
        // The envelope's item header gives the payload's exact length.
        const QList<QByteArray> lines = requests[0].body.split('\n');
        QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value(QStringLiteral("length")).toInt(),
                 lines[2].size());
    }

    void pendingCrashReportIsSentAtStart_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("delivered") << 200 << false;
        QTest::newRow("refused for good") << 400 << false;
        QTest::newRow("service down") << 503 << true;
    }
    void pendingCrashReportIsSentAtStart() {
        QFETCH(int, status);
        QFETCH(bool, kept);
        TestHttpServer server;
        const QString path = QStringLiteral("/api/9/envelope/");
        server.setRoute(path, {status, "{}"});
        FakeClock clock;
        TemporaryHome home;
        const QString pending = home.writeFile(
            QStringLiteral("pending-crash.json"),
            R"({"date":"2026-01-14T08:00:00.250Z","signal":11,"signalName":"SIGSEGV","environment":"production","release":"tarnwell@0.9+1"})");
        EnvelopeCrashReportClient client(std::make_shared<LiveTelemetryTransport>(), clock, pending);
        CrashReportOptions options;
        options.dsn = QStringLiteral("http://k@127.0.0.1:%1/9").arg(server.port());
        options.release = QStringLiteral("tarnwell@1.0+3");
        options.environment = QStringLiteral("production");
        client.start(options);
        client.drain();
        QCOMPARE(server.requestsTo(path).size(), 1);
        const QJsonObject sent = envelopeEvent(server.requestsTo(path)[0].body);
        QCOMPARE(sent.value(QStringLiteral("level")).toString(), QStringLiteral("fatal"));
        QCOMPARE(sent.value(QStringLiteral("release")).toString(), QStringLiteral("tarnwell@0.9+1"));
        QCOMPARE(sent.value(QStringLiteral("timestamp")).toString(),
                 QStringLiteral("2026-01-14T08:00:00.250Z"));
        QCOMPARE(sent.value(QStringLiteral("exception"))
                     .toObject()
                     .value(QStringLiteral("values"))
                     .toArray()[0]
                     .toObject()
                     .value(QStringLiteral("type"))
                     .toString(),
                 QStringLiteral("SIGSEGV"));
        QVERIFY(!server.requestsTo(path)[0].body.contains("stacktrace"));
        QCOMPARE(QFile::exists(pending), kept);
    }

    void crashClientWithoutUsableEndpointSendsNothing() {
        TestHttpServer server;
        server.setFallback({200, "{}"});
        FakeClock clock;
        EnvelopeCrashReportClient client(std::make_shared<LiveTelemetryTransport>(), clock, {});
        CrashReportOptions options;
        options.dsn = QStringLiteral("http://k@localhost:%1/9").arg(server.port());
        client.start(options);
        client.captureEvent(CrashReportEvent{});
        client.drain();
        QVERIFY(server.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TelemetryClientsTest)
#include "tst_TelemetryClients.moc"
