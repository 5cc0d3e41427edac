#include "TestHttpServer.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

namespace tarnwell::testing {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Lives on the server thread: parses one request per connection and answers it.
class Worker : public QObject {
public:
    Worker(std::shared_ptr<TestHttpServer::State> state) : state_(std::move(state)) {}

    quint16 listen() {
        server_ = new QTcpServer(this);
        server_->listen(QHostAddress::LocalHost, 0);
        QObject::connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection())
                accept(socket);
        });
        return server_->serverPort();
    }

private:
    void accept(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0 || socket->property("handled").toBool())
                return;
            TestHttpServer::RecordedRequest request;
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.path = QString::fromLatin1(requestLine.value(1));
            qsizetype contentLength = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.insert(name, value);
                if (name == "content-length")
                    contentLength = value.toLongLong();
            }
            if (buffer->size() < headerEnd + 4 + contentLength)
                return;
            request.body = buffer->mid(headerEnd + 4, contentLength);
            socket->setProperty("handled", true);
            respond(socket, request);
        });
    }

    void respond(QTcpSocket* socket, const TestHttpServer::RecordedRequest& request) {
        TestHttpServer::Route route;
        {
            QMutexLocker lock(&state_->mutex);
            state_->requests.append(request);
            const QString path = request.path.section(QLatin1Char('?'), 0, 0);
            auto found = state_->routes.constFind({request.method, path});
            if (found == state_->routes.cend())
                found = state_->routes.constFind({QByteArray("*"), path});
            route = found != state_->routes.cend() ? *found : state_->fallback;
        }
        if (route.neverAnswer)
            return;
        if (!route.rawAnswer.isEmpty() || !route.endlessPiece.isEmpty()) {
            answerAsIs(socket, route);
            return;
        }
        if (route.floodBytes > 0) {
            flood(socket, route);
            return;
        }
        QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reasonPhrase(route.status) + "\r\n";
        if (!route.contentType.isEmpty() && route.status != 204)
            response += "Content-Type: " + route.contentType + "\r\n";
        for (const auto& [name, value] : route.headers)
            response += name + ": " + value + "\r\n";
        using Framing = TestHttpServer::Route::Framing;
        if (route.status != 204 && route.framing == Framing::length)
            response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        if (route.status != 204 && route.framing == Framing::chunked)
            response += "Transfer-Encoding: chunked\r\n";
        response += "Connection: close\r\n\r\n";
        if (route.status != 204 && route.framing == Framing::chunked) {
            for (qsizetype at = 0; at < route.body.size(); at += 7) {
                const QByteArray piece = route.body.mid(at, 7);
                response += QByteArray::number(piece.size(), 16) + ";ext=1\r\n" + piece + "\r\n";
            }
            response += "0\r\nX-Trailer: t\r\n\r\n";
        } else if (route.status != 204) {
            response += route.body;
        }
        QTimer::singleShot(route.delay, socket, [socket, response] {
            socket->write(response);
            socket->disconnectFromHost();
        });
    }

    void answerAsIs(QTcpSocket* socket, const TestHttpServer::Route& route) {
        socket->write(route.rawAnswer);
        if (route.endlessPiece.isEmpty()) {
            socket->disconnectFromHost();
            return;
        }
        // Keep a few batches queued at all times, so the client never finds the socket empty.
        const QByteArray batch = route.endlessPiece.repeated(qMax<qsizetype>(1, 16 * 1024 / route.endlessPiece.size()));
        auto pump = [socket, batch] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * batch.size())
                socket->write(batch);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    }

    void flood(QTcpSocket* socket, const TestHttpServer::Route& route) {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + route.contentType + "\r\n";
        if (route.announceFloodLength)
            head += "Content-Length: " + QByteArray::number(route.floodBytes) + "\r\n";
        head += "Connection: close\r\n\r\n";
        const qint64 headBytes = head.size();
        socket->write(head);
        // Keep a little queued at all times and count what actually left for the client.
        auto queued = std::make_shared<qint64>(0);
        auto pump = [socket, queued, total = route.floodBytes] {
            static const QByteArray chunk(64 * 1024, 'x');
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 4 * chunk.size() && *queued < total) {
                const qint64 size = qMin<qint64>(chunk.size(), total - *queued);
                socket->write(chunk.constData(), size);
                *queued += size;
            }
            if (*queued >= total && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        auto skipped = std::make_shared<qint64>(headBytes);
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, pump, skipped](qint64 written) {
            const qint64 counted = qMax<qint64>(0, written - *skipped);
            *skipped = qMax<qint64>(0, *skipped - written);
            {
                QMutexLocker lock(&state_->mutex);
                state_->floodBytesWritten += counted;
            }
            pump();
        });
        pump();
    }

    std::shared_ptr<TestHttpServer::State> state_;
    QTcpServer* server_ = nullptr;
};

} // namespace

TestHttpServer::TestHttpServer() : state_(std::make_shared<State>()), thread_(std::make_unique<QThread>()) {
    state_->fallback.status = 404;
    auto* worker = new Worker(state_);
    worker->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, worker, &QObject::deleteLater);
    thread_->start();
    QSemaphore ready;
    QMetaObject::invokeMethod(worker, [this, worker, &ready] {
        port_ = worker->listen();
        ready.release();
    });
    ready.acquire();
}

TestHttpServer::~TestHttpServer() {
    thread_->quit();
    thread_->wait();
}

QUrl TestHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
}

void TestHttpServer::setRoute(const QByteArray& method, const QString& path, Route route) {
    QMutexLocker lock(&state_->mutex);
    state_->routes.insert({method, path}, std::move(route));
}

void TestHttpServer::setFallback(Route route) {
    QMutexLocker lock(&state_->mutex);
    state_->fallback = std::move(route);
}

QList<TestHttpServer::RecordedRequest> TestHttpServer::requests() const {
    QMutexLocker lock(&state_->mutex);
    return state_->requests;
}

QList<TestHttpServer::RecordedRequest> TestHttpServer::requestsTo(const QString& path) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requests())
        if (request.path.section(QLatin1Char('?'), 0, 0) == path)
            matching.append(request);
    return matching;
}

qint64 TestHttpServer::floodBytesWritten() const {
    QMutexLocker lock(&state_->mutex);
    return state_->floodBytesWritten;
}

void TestHttpServer::clearRequests() {
    QMutexLocker lock(&state_->mutex);
    state_->requests.clear();
}

namespace {

QString fixturesFolder() {
    const QString configured = qEnvironmentVariable("TARNWELL_FIXTURES");
    return configured.isEmpty() ? QStringLiteral(TARNWELL_FIXTURES_DIR) : configured;
}

// A missing fixture fails the running test with its path; it never turns into a skipped or empty check.
void failMissingFixture(const QString& path) {
    const QByteArray message = QStringLiteral("fixture %1 is missing or unreadable: the project's tests/fixtures is incomplete")
                                   .arg(path)
                                   .toLocal8Bit();
    QTest::qFail(message.constData(), __FILE__, __LINE__);
}

} // namespace

QString fixturePath(const QString& relativePath) {
    const QString path = fixturesFolder() + QLatin1Char('/') + relativePath;
    if (!QFileInfo::exists(path))
        failMissingFixture(path);
    return path;
}

QByteArray fixture(const QString& relativePath) {
    const QString path = fixturePath(relativePath);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (QFileInfo::exists(path))
            failMissingFixture(path);
        return {};
    }
    return file.readAll();
}

} // namespace tarnwell::testing
