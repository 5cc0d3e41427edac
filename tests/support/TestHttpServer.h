#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QThread;

namespace tarnwell::testing {

// A real HTTP/1.1 server on 127.0.0.1 with an ephemeral port, running on a thread of its own so code
// under test may block on it. Each route answers with a chosen status, body and delay, or never
// answers at all; every request is recorded.
class TestHttpServer {
public:
    struct Route {
        Route(int status = 200, QByteArray body = {}) : status(status), body(std::move(body)) {}
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        std::chrono::milliseconds delay{0};
        // Accept the request and keep the connection open without a word.
        bool neverAnswer = false;
        // Answer 200 with this many bytes, written as fast as the client takes them, instead of `body`;
        // the length is announced only when `announceFloodLength` is set.
        qint64 floodBytes = 0;
        bool announceFloodLength = false;
        // Bytes written as they are instead of an answer made from the fields above, for answers no
        // well-behaved server gives; the connection closes after them unless `endlessPiece` is set.
        QByteArray rawAnswer;
        // Written after `rawAnswer` over and over, as fast as the client takes it, until the client
        // goes: a server that always has more (interim answers, one-byte chunks) waiting.
        QByteArray endlessPiece;
        // How the body's end is told: its length, chunks, or closing the connection.
        enum class Framing { length, chunked, close } framing = Framing::length;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct RecordedRequest {
        QByteArray method;
        QString path;
        QByteArray body;
        QMap<QByteArray, QByteArray> headers; // names lower-cased
    };

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    quint16 port() const { return port_; }
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // method "*" matches any method. A later route for the same method and path replaces the earlier.
    void setRoute(const QByteArray& method, const QString& path, Route route);
    void setRoute(const QString& path, Route route) { setRoute("*", path, std::move(route)); }
    // Served when no route matches; a 404 with an empty body unless set.
    void setFallback(Route route);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QString& path) const;
    void clearRequests();
    // Bytes of flooding answers that the client's side of the connection has taken so far.
    qint64 floodBytesWritten() const;

    // Everything the server thread needs; shared with its worker.
    struct State {
        mutable QMutex mutex;
        QMap<QPair<QByteArray, QString>, Route> routes;
        Route fallback;
        QList<RecordedRequest> requests;
        qint64 floodBytesWritten = 0;
    };

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<QThread> thread_;
    quint16 port_ = 0;
};

// The bytes and the path of a file in the project's tests/fixtures ($TARNWELL_FIXTURES when set). A
// missing file fails the running test with its path (the helper cannot return from the test function,
// so the test's own next check fails too).
QByteArray fixture(const QString& relativePath);
QString fixturePath(const QString& relativePath);

} // namespace tarnwell::testing
