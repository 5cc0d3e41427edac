#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tarnwell {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Applies to the whole exchange, connection included.
    std::chrono::milliseconds timeout{1500};
    // A body longer than this counts as no answer.
    qint64 maxBodyBytes = 8 * 1024 * 1024;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
};

// One request to a model server on this machine. Blocking, callable from any thread (the adapters
// run on worker threads). Returns no answer (nullopt) when the host is not a loopback address, the
// connection fails, the time-out passes, the server answers with a redirect (never followed), or the
// body exceeds its cap. Callers judge the status themselves.
class LoopbackHttpClient {
public:
    virtual ~LoopbackHttpClient() = default;
    virtual std::optional<HttpResponse> send(const HttpRequest& request) = 0;

    std::optional<HttpResponse> get(const QUrl& url, std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

    static bool isLoopbackHost(const QString& host);
};

} // namespace tarnwell
