#include "platform/linux/LoopbackHttpExchange.h"

#include <QDeadlineTimer>
#include <QHostAddress>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwell {

namespace {

// Far above any header block a model server sends.
constexpr qsizetype maxHeaderBytes = 64 * 1024;
// A chunk-size line, with any extensions.
constexpr qsizetype maxChunkLineBytes = 1024;
// Interim answers (100 Continue, 103 Early Hints) before the real one; a server sends one or two.
constexpr int maxInterimAnswers = 16;

class Connection {
public:
    explicit Connection(const QDeadlineTimer& deadline) : deadline_(deadline) {}
    ~Connection() {
        if (socket_ >= 0)
            ::close(socket_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connectTo(const QHostAddress& address, quint16 port) {
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
            length = sizeof *in6;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(port);
            in4->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof *in4;
        }
        socket_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket_ < 0)
            return false;
        const int noDelay = 1;
        ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&storage), length) == 0)
            return true;
        if (errno != EINPROGRESS || !wait(POLLOUT))
            return false;
        int error = 0;
        socklen_t errorLength = sizeof error;
        return ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &errorLength) == 0 && error == 0;
    }

    bool sendAll(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t count =
                ::send(socket_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (count > 0) {
                sent += count;
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLOUT))
                continue;
            return false;
        }
        return true;
    }

    // The deadline is looked at on every turn of every loop, not only when the socket would block: a
    // server that keeps bytes waiting (endless interim answers, one-byte chunks) never lets it block.
    bool expired() const { return deadline_.hasExpired(); }

    // Appends at most `maxBytes` that arrive before the deadline; 0 at the end of the stream, -1 on
    // failure or when the deadline passed.
    qsizetype receive(QByteArray& into, qsizetype maxBytes) {
        for (;;) {
            if (expired())
                return -1;
            const qsizetype start = into.size();
            into.resize(start + maxBytes);
            const ssize_t count = ::recv(socket_, into.data() + start, size_t(maxBytes), 0);
            into.resize(start + qMax<ssize_t>(count, 0));
            if (count >= 0)
                return count;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLIN))
                return -1;
        }
    }

private:
    bool wait(short events) {
        pollfd watch{socket_, events, 0};
        for (;;) {
            const qint64 remaining = deadline_.remainingTime();
            if (remaining == 0)
                return false;
            const int ready = ::poll(&watch, 1, int(qMin<qint64>(remaining, 1000)));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    QDeadlineTimer deadline_;
    int socket_ = -1;
};

bool isToken(const QByteArray& text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr)
            return false;
    }
    return true;
}

bool isFieldValue(const QByteArray& text) {
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

std::optional<QByteArray> requestBytes(const HttpRequest& request) {
    const QByteArray method = request.method.isEmpty() ? QByteArray("GET") : request.method;
    QByteArray target = request.url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (request.url.hasQuery())
        target += '?' + request.url.query(QUrl::FullyEncoded).toLatin1();
    if (!isToken(method) || !isFieldValue(target) || target.contains(' '))
        return std::nullopt;
    QByteArray host = request.url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + ':' +
                       QByteArray::number(request.url.port(80)) +
                       "\r\nConnection: close\r\nAccept-Encoding: identity\r\n";
    for (const auto& [name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        if (!isToken(name) || !isFieldValue(value) || lower == "content-length" || lower == "host" ||
            lower == "connection" || lower == "transfer-encoding")
            return std::nullopt;
        bytes += name + ": " + value + "\r\n";
    }
    if (!request.body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH")
        bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    return bytes + "\r\n" + request.body;
}

bool isDigits(const QByteArray& text, int base) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [base](char c) {
        return (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
}

// A length or chunk size: digits only. QByteArray's conversions would also take a sign, surrounding
// blanks or a "0x", which two parties could read differently.
std::optional<qint64> sizeValue(const QByteArray& text, int base) {
    if (!isDigits(text, base))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return value;
}

// "HTTP/1.x NNN", then a blank and the reason, or the line's end.
bool isStatusLine(const QByteArray& line) {
    const auto digit = [&](qsizetype at) { return line[at] >= '0' && line[at] <= '9'; };
    return line.size() >= 12 && line.startsWith("HTTP/1.") && digit(7) && line[8] == ' ' && digit(9) &&
           digit(10) && digit(11) && (line.size() == 12 || line[12] == ' ');
}

struct ResponseHead {
    int status = 0;
    std::optional<qint64> contentLength;
    bool chunked = false;
};

std::optional<ResponseHead> parseHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    QByteArray statusLine = lines.value(0);
    if (statusLine.endsWith('\r'))
        statusLine.chop(1);
    if (!isStatusLine(statusLine))
        return std::nullopt;
    ResponseHead parsed;
    parsed.status = statusLine.mid(9, 3).toInt();
    if (parsed.status < 100)
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const std::optional<qint64> length = sizeValue(value, 10);
            // Two different lengths leave the body's end unknown.
            if (!length || (parsed.contentLength && *parsed.contentLength != *length))
                return std::nullopt;
            parsed.contentLength = length;
        } else if (name == "transfer-encoding") {
            if (value.toLower() != "chunked")
                return std::nullopt;
            parsed.chunked = true;
        }
    }
    return parsed;
}

// Takes bytes from `pending` first, then from the connection, never more than the cap allows.
class BodyReader {
public:
    BodyReader(Connection& connection, QByteArray pending) : connection_(connection), pending_(std::move(pending)) {}

    // Makes at least `count` bytes available; false at the end of the stream or on failure (failed()).
    bool fill(qsizetype count) {
        while (pending_.size() - offset_ < count) {
            compact();
            const qsizetype received = connection_.receive(pending_, 64 * 1024);
            failed_ = received < 0;
            if (received <= 0)
                return false;
        }
        return true;
    }
    bool failed() const { return failed_; }
    bool expired() const { return connection_.expired(); }
    // A line ending in CRLF (without it), no longer than `maxBytes`, also when it came whole.
    std::optional<QByteArray> line(qsizetype maxBytes) {
        for (;;) {
            const qsizetype end = pending_.indexOf("\r\n", offset_);
            if (end >= 0 && end - offset_ > maxBytes)
                return std::nullopt;
            if (end >= 0) {
                QByteArray text = pending_.mid(offset_, end - offset_);
                offset_ = end + 2;
                return text;
            }
            if (pending_.size() - offset_ > maxBytes || !fill(pending_.size() - offset_ + 1))
                return std::nullopt;
        }
    }
    QByteArray take(qsizetype count) {
        QByteArray bytes = pending_.mid(offset_, count);
        offset_ += bytes.size();
        return bytes;
    }
    qsizetype available() const { return pending_.size() - offset_; }

private:
    void compact() {
        pending_.remove(0, offset_);
        offset_ = 0;
    }
    Connection& connection_;
    QByteArray pending_;
    qsizetype offset_ = 0;
    bool failed_ = false;
};

std::optional<QByteArray> readBody(BodyReader& reader, const ResponseHead& head, qint64 cap) {
    QByteArray body;
    if (head.chunked) {
        for (;;) {
            const std::optional<QByteArray> sizeLine = reader.line(maxChunkLineBytes);
            if (!sizeLine || reader.expired())
                return std::nullopt;
            // The size, then blanks before any extension.
            QByteArray sizeText = sizeLine->split(';').value(0);
            while (sizeText.endsWith(' ') || sizeText.endsWith('\t'))
                sizeText.chop(1);
            const std::optional<qint64> size = sizeValue(sizeText, 16);
            if (!size || *size > cap - body.size())
                return std::nullopt;
            if (*size == 0)
                break;
            if (!reader.fill(*size + 2))
                return std::nullopt;
            body += reader.take(*size);
            if (reader.take(2) != "\r\n")
                return std::nullopt;
        }
        // Trailer fields, up to the empty line.
        for (int fields = 0;; ++fields) {
            const std::optional<QByteArray> trailer = reader.line(maxChunkLineBytes);
            if (!trailer || fields > 64 || reader.expired())
                return std::nullopt;
            if (trailer->isEmpty())
                return body;
        }
    }
    if (head.contentLength) {
        if (*head.contentLength > cap || !reader.fill(*head.contentLength))
            return std::nullopt;
        return reader.take(*head.contentLength);
    }
    // Until the server closes: never more than one byte past the cap is taken.
    for (;;) {
        if (!reader.fill(qMin<qint64>(reader.available() + 1, cap + 1))) {
            if (reader.failed())
                return std::nullopt;
            break;
        }
        if (reader.available() > cap)
            return std::nullopt;
    }
    return reader.take(reader.available());
}

QList<QHostAddress> addressesOf(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    const QHostAddress address(host);
    if (address.isNull() || !address.isLoopback())
        return {};
    return {address};
}

} // namespace

std::optional<HttpResponse> exchangeWithLoopbackServer(const HttpRequest& request) {
    if (!request.url.isValid() || request.url.scheme() != QLatin1String("http") || request.maxBodyBytes < 0)
        return std::nullopt;
    const std::optional<QByteArray> bytes = requestBytes(request);
    const QList<QHostAddress> addresses = addressesOf(request.url.host());
    if (!bytes || addresses.isEmpty())
        return std::nullopt;
    const QDeadlineTimer deadline(request.timeout);

    for (const QHostAddress& address : addresses) {
        Connection connection(deadline);
        if (!connection.connectTo(address, quint16(request.url.port(80))))
            continue;
        if (!connection.sendAll(*bytes))
            return std::nullopt;
        QByteArray received;
        for (int interim = 0;; ++interim) {
            if (interim > maxInterimAnswers || connection.expired())
                return std::nullopt;
            qsizetype headEnd = received.indexOf("\r\n\r\n");
            while (headEnd < 0) {
                if (received.size() > maxHeaderBytes || connection.receive(received, 16 * 1024) <= 0)
                    return std::nullopt;
                headEnd = received.indexOf("\r\n\r\n");
            }
            const std::optional<ResponseHead> head = parseHead(received.left(headEnd));
            if (!head)
                return std::nullopt;
            received.remove(0, headEnd + 4);
            // An interim answer (100 Continue and the like) is followed by the real one.
            if (head->status >= 100 && head->status < 200)
                continue;
            HttpResponse response;
            response.status = head->status;
            if (request.method == "HEAD" || head->status == 204 || head->status == 304)
                return response;
            BodyReader reader(connection, std::move(received));
            std::optional<QByteArray> body = readBody(reader, *head, request.maxBodyBytes);
            if (!body)
                return std::nullopt;
            response.body = std::move(*body);
            return response;
        }
    }
    return std::nullopt;
}

} // namespace tarnwell
