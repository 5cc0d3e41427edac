#include "platform/linux/LiveLoopbackHttpClient.h"

#include "TestHttpServer.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace std::chrono_literals;
using testing::TestHttpServer;

Q_DECLARE_METATYPE(tarnwell::testing::TestHttpServer::Route::Framing)

class LoopbackHttpTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersWithStatusAndBody_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200") << 200 << QByteArray(R"({"models":[]})");
        QTest::newRow("204") << 204 << QByteArray();
        QTest::newRow("404 is an answer") << 404 << QByteArray("not found");
        QTest::newRow("500 is an answer") << 500 << QByteArray("boom");
    }
    void answersWithStatusAndBody() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TestHttpServer server;
        server.setRoute(QStringLiteral("/api/ps"), {status, body});
        LiveLoopbackHttpClient client;
        const auto response = client.get(server.url(QStringLiteral("/api/ps")));
        QVERIFY(response.has_value());
        QCOMPARE(response->status, status);
        QCOMPARE(response->body, body);
    }

    void redirectIsNoAnswerAndNotFollowed() {
        TestHttpServer server;
        TestHttpServer::Route redirect{302, {}};
        redirect.headers.append(qMakePair(QByteArray("Location"), server.url(QStringLiteral("/elsewhere")).toEncoded()));
        server.setRoute(QStringLiteral("/api/tags"), redirect);
        server.setRoute(QStringLiteral("/elsewhere"), {200, "{}"});
        LiveLoopbackHttpClient client;
        QVERIFY(!client.get(server.url(QStringLiteral("/api/tags"))).has_value());
        QVERIFY(server.requestsTo(QStringLiteral("/elsewhere")).isEmpty());
    }

    void serverThatNeverAnswersTimesOut() {
        TestHttpServer server;
        TestHttpServer::Route silent;
        silent.neverAnswer = true;
        server.setRoute(QStringLiteral("/api/ps"), silent);
        LiveLoopbackHttpClient client;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!client.get(server.url(QStringLiteral("/api/ps")), 300ms).has_value());
        QVERIFY2(timer.elapsed() < 3000, "the time-out bounds the whole exchange");
    }

    void slowBodyBeyondTheDeadlineIsNoAnswer() {
        TestHttpServer server;
        TestHttpServer::Route slow{200, "{}"};
        slow.delay = 800ms;
        server.setRoute(QStringLiteral("/slow"), slow);
        LiveLoopbackHttpClient client;
        QVERIFY(!client.get(server.url(QStringLiteral("/slow")), 200ms).has_value());
    }

    void bodyOverTheCapIsNoAnswer() {
        TestHttpServer server;
        server.setRoute(QStringLiteral("/big"), {200, QByteArray(64 * 1024, 'x')});
        LiveLoopbackHttpClient client;
        HttpRequest request;
        request.url = server.url(QStringLiteral("/big"));
        request.maxBodyBytes = 1024;
        QVERIFY(!client.send(request).has_value());
        request.maxBodyBytes = 64 * 1024;
        QVERIFY(client.send(request).has_value());
    }

    // Bodies end by their length, in chunks, or when the server closes; the cap holds for each.
    void bodyFramings_data() {
        QTest::addColumn<TestHttpServer::Route::Framing>("framing");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("answered");
        using Framing = TestHttpServer::Route::Framing;
        for (const auto& [framing, name] : {std::pair{Framing::length, "length"}, std::pair{Framing::chunked, "chunked"},
                                            std::pair{Framing::close, "until close"}}) {
            QTest::addRow("%s, under the cap", name) << framing << qint64(100) << true;
            QTest::addRow("%s, exactly the cap", name) << framing << qint64(38) << true;
            QTest::addRow("%s, over the cap", name) << framing << qint64(37) << false;
        }
    }
    void bodyFramings() {
        QFETCH(TestHttpServer::Route::Framing, framing);
        QFETCH(qint64, cap);
        QFETCH(bool, answered);
        const QByteArray body = R"({"models":[{"name":"gemma:2b","x":1}]})";
        QCOMPARE(body.size(), 38);
        TestHttpServer server;
        TestHttpServer::Route route{200, body};
        route.framing = framing;
        server.setRoute(QStringLiteral("/api/tags"), route);
        LiveLoopbackHttpClient client;
        HttpRequest request;
        request.url = server.url(QStringLiteral("/api/tags?a=1"));
        request.maxBodyBytes = cap;
        const auto response = client.send(request);
        QCOMPARE(response.has_value(), answered);
        if (response)
            QCOMPARE(response->body, body);
        QCOMPARE(server.requests().value(0).path, QStringLiteral("/api/tags?a=1"));
    }

    // A server that pours out bytes: the cap is checked as they arrive, so the request ends as no
    // answer and the client takes no more than the cap and a read buffer (plus what the kernel holds).
    void floodingServerIsNoAnswer_data() {
        QTest::addColumn<bool>("announced");
        QTest::newRow("length announced") << true;
        QTest::newRow("no length") << false;
    }
    void floodingServerIsNoAnswer() {
        QFETCH(bool, announced);
        TestHttpServer server;
        TestHttpServer::Route flood;
        flood.floodBytes = qint64(1) << 30;
        flood.announceFloodLength = announced;
        server.setRoute(QStringLiteral("/api/ps"), flood);
        LiveLoopbackHttpClient client;
        HttpRequest request;
        request.url = server.url(QStringLiteral("/api/ps"));
        request.maxBodyBytes = 1024 * 1024;
        QVERIFY(!client.send(request).has_value());
        QVERIFY2(server.floodBytesWritten() < request.maxBodyBytes + 16 * 1024 * 1024,
                 qPrintable(QString::number(server.floodBytesWritten())));
    }

    // A server that always has more waiting never lets the socket block: the deadline still ends the
    // request, within moments of passing, whichever loop the client is in.
    void serverThatAlwaysHasMoreIsCutAtTheDeadline_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::newRow("endless 100 Continue") << QByteArray() << QByteArray("HTTP/1.1 100 Continue\r\n\r\n");
        QTest::newRow("endless 103 Early Hints")
            << QByteArray() << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n");
        QTest::newRow("endless one-byte chunks")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") << QByteArray("1\r\nx\r\n");
        QTest::newRow("endless chunks with extensions")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") << QByteArray("1;a=b\r\nx\r\n");
        QTest::newRow("endless body without a length")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") << QByteArray("x");
    }
    void serverThatAlwaysHasMoreIsCutAtTheDeadline() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        TestHttpServer server;
        TestHttpServer::Route endless;
        endless.rawAnswer = head;
        endless.endlessPiece = piece;
        server.setRoute(QStringLiteral("/api/tags"), endless);
        LiveLoopbackHttpClient client;
        HttpRequest request;
        request.url = server.url(QStringLiteral("/api/tags"));
        request.timeout = 300ms;
        // Far more than arrives before the deadline, so only the deadline can end the request.
        request.maxBodyBytes = qint64(1) << 40;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!client.send(request).has_value());
        QVERIFY2(timer.elapsed() < 300 + 1000, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
    }

    // What is not plainly HTTP/1.x with plain numbers is no answer: a status line must be "HTTP/1.x NNN"
    // ending there or in a blank; lengths and chunk sizes are bare digits; a chunk-size line keeps its
    // length limit also when it arrived whole.
    void strictFraming_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("answered");
        const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        QTest::newRow("plain") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}") << true;
        QTest::newRow("status line without a reason")
            << QByteArray("HTTP/1.1 200\r\nContent-Length: 2\r\n\r\n{}") << true;
        QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n{}") << true;
        QTest::newRow("four-digit status")
            << QByteArray("HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\n{}") << false;
        QTest::newRow("status run into the reason")
            << QByteArray("HTTP/1.1 200OK\r\nContent-Length: 2\r\n\r\n{}") << false;
        QTest::newRow("minor version not a digit")
            << QByteArray("HTTP/1.x 200 OK\r\nContent-Length: 2\r\n\r\n{}") << false;
        QTest::newRow("status with a sign") << QByteArray("HTTP/1.1 +20 OK\r\nContent-Length: 2\r\n\r\n{}") << false;
        QTest::newRow("length with a plus") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\n{}") << false;
        QTest::newRow("length of minus zero")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -0\r\n\r\n") << false;
        QTest::newRow("length in hexadecimal")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0x2\r\n\r\n{}") << false;
        QTest::newRow("chunked") << chunked + "2\r\n{}\r\n0\r\n\r\n" << true;
        QTest::newRow("chunk size before an extension") << chunked + "2 ;a=b\r\n{}\r\n0\r\n\r\n" << true;
        QTest::newRow("chunk size with a plus") << chunked + "+2\r\n{}\r\n0\r\n\r\n" << false;
        QTest::newRow("chunk size with a minus") << chunked + "-0\r\n\r\n" << false;
        QTest::newRow("chunk size with 0x") << chunked + "0x2\r\n{}\r\n0\r\n\r\n" << false;
        QTest::newRow("chunk size after a blank") << chunked + " 2\r\n{}\r\n0\r\n\r\n" << false;
        QTest::newRow("chunk-size line over its limit, arrived whole")
            << chunked + "2;" + QByteArray(2000, 'e') + "\r\n{}\r\n0\r\n\r\n" << false;
    }
    void strictFraming() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, answered);
        TestHttpServer server;
        TestHttpServer::Route raw;
        raw.rawAnswer = answer;
        server.setRoute(QStringLiteral("/api/tags"), raw);
        LiveLoopbackHttpClient client;
        const auto response = client.get(server.url(QStringLiteral("/api/tags")));
        QCOMPARE(response.has_value(), answered);
        if (response) {
            QCOMPARE(response->status, 200);
            QCOMPARE(response->body, QByteArray("{}"));
        }
    }

    void refusedConnectionIsNoAnswer() {
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        LiveLoopbackHttpClient client;
        QVERIFY(!client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/api/ps").arg(closedPort))).has_value());
    }

    void onlyLoopbackHostsAreAsked_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.8.9.10") << "127.8.9.10" << true;
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("private address") << "192.168.1.2" << false;
        QTest::newRow("name") << "example.org" << false;
    }
    void onlyLoopbackHostsAreAsked() {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(LoopbackHttpClient::isLoopbackHost(host), loopback);
        if (!loopback) {
            LiveLoopbackHttpClient client;
            QVERIFY(!client.get(QUrl(QStringLiteral("http://%1:11434/api/ps").arg(host))).has_value());
        }
    }

    void postCarriesBodyAndHeaders() {
        TestHttpServer server;
        server.setRoute("POST", QStringLiteral("/api/generate"), {200, "{}"});
        LiveLoopbackHttpClient client;
        HttpRequest request;
        request.method = "POST";
        request.url = server.url(QStringLiteral("/api/generate"));
        request.body = R"({"model":"m","keep_alive":0})";
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        QCOMPARE(client.send(request)->status, 200);
        const auto recorded = server.requestsTo(QStringLiteral("/api/generate"));
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded[0].method, QByteArray("POST"));
        QCOMPARE(recorded[0].body, request.body);
        QCOMPARE(recorded[0].headers.value("content-type"), QByteArray("application/json"));
    }

    void usableFromWorkerThreadsAtOnce() {
        TestHttpServer server;
        TestHttpServer::Route slowish{200, "ok"};
        slowish.delay = 100ms;
        server.setRoute(QStringLiteral("/x"), slowish);
        QList<QFuture<int>> futures;
        for (int i = 0; i < 6; ++i)
            futures.append(QtConcurrent::run([&server] {
                LiveLoopbackHttpClient client;
                const auto response = client.get(server.url(QStringLiteral("/x")));
                return response ? response->status : -1;
            }));
        for (auto& future : futures)
            QCOMPARE(future.result(), 200);
    }
};

QTEST_GUILESS_MAIN(LoopbackHttpTest)
#include "tst_LoopbackHttp.moc"
