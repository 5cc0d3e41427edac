/*
 * Plays Ollama on the loopback address from JSON bodies given at construction; it can unload
 * models but not generate text. Bytes gather per socket until a request is complete, then the
 * request is parsed, routed and answered, and the connection is closed. Only the list of running
 * models changes: an unload takes entries out, and the next /api/ps shows it, while /api/tags
 * keeps its body. The work is done in signal handlers, so after listen() the owner has to keep an
 * event loop running.
 */
#include "StandinOllamaServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace tarnwell {

namespace {

// Requests larger than this are refused; the real requests are a few hundred bytes.
constexpr qsizetype maximumRequestBytes = 1 << 20;

// 501 is the one status sent here without a case of its own. A new status needs a case, or it goes
// out as "Not Implemented".
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    default:
        return "Not Implemented";
    }
}

QByteArray errorBody(const QString& message) {
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact);
}

// Ollama reads a missing tag as "latest".
QString withTag(const QString& name) {
    // "llama3.2" becomes "llama3.2:latest", while "llama3:8b" stays as it is.
    return name.contains(QLatin1Char(':')) ? name : name + QStringLiteral(":latest");
}

// Both sides get their tag filled in, so "llama3.2" matches an entry "llama3.2:latest". An entry
// that lacks a field yields ":latest" there, which an empty name would match; generate() turns
// empty names away first.
bool namesModel(const QJsonObject& entry, const QString& name) {
    const QString wanted = withTag(name);
    return withTag(entry.value(QStringLiteral("name")).toString()) == wanted ||
           withTag(entry.value(QStringLiteral("model")).toString()) == wanted;
}

// keep_alive as Ollama reads it: a number of seconds or a duration text; zero unloads.
bool isZeroKeepAlive(const QJsonValue& value) {
    // 0 and "0s" give true, "5m" gives false. A missing value is neither number nor text and also
    // gives false.
    if (value.isDouble())
        return value.toDouble() == 0;
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        return text == QLatin1String("0") || text == QLatin1String("0s") || text == QLatin1String("0m");
    }
    return false;
}

} // namespace

StandinOllamaServer::StandinOllamaServer(Bodies bodies, QObject* parent)
    : QObject(parent), bodies_(std::move(bodies)), server_(new QTcpServer(this)) {
    // Reads the member, as the parameter has been moved from. Unloads alter this copy, while
    // bodies_.ps stays as given for knows(). A body without a models array gives an empty list.
    running_ = QJsonDocument::fromJson(bodies_.ps).object().value(QStringLiteral("models")).toArray();
    connect(server_, &QTcpServer::newConnection, this, &StandinOllamaServer::accept);
}

StandinOllamaServer::~StandinOllamaServer() = default;

// With port 0 the system picks a free port, which port() then reports.
bool StandinOllamaServer::listen(quint16 port) {
    return server_->listen(QHostAddress::LocalHost, port);
}

quint16 StandinOllamaServer::port() const {
    return server_->serverPort();
}

QString StandinOllamaServer::errorString() const {
    return server_->errorString();
}

void StandinOllamaServer::accept() {
    // More than one connection may be waiting by the time the signal is handled, so all of them
    // are taken.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Drops a half-received request. The map is keyed by the socket's address, which a
            // later socket could be given again.
            pending_.remove(socket);
            // Deleted later, because this runs inside a signal of the socket itself.
            socket->deleteLater();
        });
    }
}

void StandinOllamaServer::read(QTcpSocket* socket) {
    // Refers into the map and creates the entry for a new socket. It is invalid after the remove()
    // further down, so the response must be built before that.
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    Response response;
    QByteArray method;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // Tested before the end of the header is considered, so a client that never sends the blank
    // line is stopped at 1,048,576 bytes too.
    if (buffer.size() > maximumRequestBytes) {
        response = {413, errorBody(QStringLiteral("request too large"))};
    } else if (headerEnd < 0) {
        return;
    } else {
        // Splitting at the line feed leaves a carriage return on each line, which the trimming
        // removes.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                contentLength = line.mid(colon + 1).trimmed().toLongLong();
        }
        // Refuses on the announced length, without waiting for the body. A negative length would
        // pass the completeness test below too early.
        if (contentLength < 0 || contentLength > maximumRequestBytes) {
            response = {413, errorBody(QStringLiteral("request too large"))};
        } else {
            // The 4 is the blank line's "\r\n\r\n". With the header ending at 100 and a length of
            // 50, 154 bytes are needed; until then the buffer is kept for the next readyRead.
            if (buffer.size() < headerEnd + 4 + contentLength)
                return;
            method = requestLine.value(0);
            const QByteArray path = requestLine.value(1).split('?').value(0);
            response = answer(method, path, buffer.mid(headerEnd + 4, contentLength));
        }
    }
    pending_.remove(socket);
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) +
                       "\r\nContent-Type: " + response.contentType +
                       "\r\nContent-Length: " + QByteArray::number(response.body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    // A HEAD reply states the length of the body but leaves the body out. For a 413 the method was
    // never read, so the error text is sent.
    if (method != "HEAD")
        reply += response.body;
    socket->write(reply);
    // Qt writes out what is still queued before it closes the connection.
    socket->disconnectFromHost();
}

StandinOllamaServer::Response StandinOllamaServer::answer(const QByteArray& method, const QByteArray& path,
                                                          const QByteArray& body) {
    const bool reading = method == "GET" || method == "HEAD";
    if (path == "/")
        return reading ? Response{200, "Ollama is running", "text/plain; charset=utf-8"} : Response{405, {}};
    if (path == "/api/ps")
        return reading ? Response{200, runningModels()} : Response{405, {}};
    if (path == "/api/tags")
        return reading ? Response{200, bodies_.tags} : Response{405, {}};
    if (path == "/api/version")
        return reading ? Response{200, bodies_.version} : Response{405, {}};
    if (path == "/api/generate")
        return method == "POST" ? generate(body) : Response{405, {}};
    return {404, "404 page not found", "text/plain"};
}

// Checks run from form to content: unreadable JSON and a missing name give 400, anything but an
// unload 501, an unknown model 404. Valid JSON that is not an object reads as an empty one and
// ends at "model is required".
StandinOllamaServer::Response StandinOllamaServer::generate(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonObject request = QJsonDocument::fromJson(body, &error).object();
    if (error.error != QJsonParseError::NoError)
        return {400, errorBody(QStringLiteral("invalid request body"))};
    const QString name = request.value(QStringLiteral("model")).toString();
    if (name.isEmpty())
        return {400, errorBody(QStringLiteral("model is required"))};
    // An unload needs both a zero keep_alive and an empty or absent prompt; a prompt would ask for
    // generated text.
    if (!isZeroKeepAlive(request.value(QStringLiteral("keep_alive"))) ||
        !request.value(QStringLiteral("prompt")).toString().isEmpty())
        return {501, errorBody(QStringLiteral("this stand-in server only unloads models"))};
    if (!knows(name))
        return {404, errorBody(QStringLiteral("model '%1' not found").arg(name))};

    // Runs backwards so that a removal does not shift entries still to be visited. A known model
    // that is not running removes nothing, emits nothing and still gets 200.
    for (qsizetype i = running_.size() - 1; i >= 0; --i) {
        if (namesModel(running_.at(i).toObject(), name)) {
            running_.removeAt(i);
            unloaded_.append(withTag(name));
            // Emitted after the removal, so a slot that asks for the running models no longer
            // finds this entry.
            Q_EMIT modelUnloaded(withTag(name));
        }
    }
    // The reply repeats the name as it was sent, while the signal and the unloaded list carry the
    // tagged form.
    const QJsonObject reply{{QStringLiteral("model"), name},
                            {QStringLiteral("created_at"),
                             QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                            {QStringLiteral("response"), QString()},
                            {QStringLiteral("done"), true},
                            {QStringLiteral("done_reason"), QStringLiteral("unload")}};
    return {200, QJsonDocument(reply).toJson(QJsonDocument::Compact)};
}

QByteArray StandinOllamaServer::runningModels() const {
    return QJsonDocument(QJsonObject{{QStringLiteral("models"), running_}}).toJson(QJsonDocument::Compact);
}

// Looks at the running list as first given, not at what is left of it. A model missing from the
// tags thus stays known after its unload, and a second unload gets 200, not 404.
bool StandinOllamaServer::knows(const QString& name) const {
    const QJsonArray installed =
        QJsonDocument::fromJson(bodies_.tags).object().value(QStringLiteral("models")).toArray();
    const QJsonArray initiallyRunning =
        QJsonDocument::fromJson(bodies_.ps).object().value(QStringLiteral("models")).toArray();
    for (const QJsonArray& list : {installed, initiallyRunning})
        for (const QJsonValue& entry : list)
            if (namesModel(entry.toObject(), name))
                return true;
    return false;
}

} // namespace tarnwell
