/*
 * Builds an address below a base and sends one GET to it, folding every failure into an empty
 * optional, so a caller cannot tell a missing base from an unanswered request or a 404.
 */
#include "adapters/LoopbackJsonFetch.h"

#include "platform/LoopbackHttp.h"

#include <QStringList>

namespace tarnwell {

QUrl appendingPath(const QUrl& base, const QString& path) {
    // Empty components are dropped, so "/api//v0/" and "api/v0" lead to the same address.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return base;
    QString joined = base.path(QUrl::FullyEncoded);
    if (!joined.endsWith(QLatin1Char('/')))
        joined.append(QLatin1Char('/'));
    joined.append(components.join(QLatin1Char('/')));
    QUrl url = base;
    url.setPath(joined, QUrl::TolerantMode);
    return url;
}

std::optional<QByteArray> fetchJsonBody(LoopbackHttpClient& http, const std::optional<QUrl>& base,
                                        const QString& path, std::chrono::milliseconds timeout) {
    if (!base)
        return std::nullopt;
    HttpRequest request;
    request.method = "GET";
    request.url = appendingPath(*base, path);
    request.timeout = timeout;
    request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    // A base without a scheme, or one the appended path made invalid, ends here before anything is
    // sent.
    if (!request.url.isValid() || request.url.isRelative())
        return std::nullopt;
    const std::optional<HttpResponse> response = http.send(request);
    if (!response || response->status < 200 || response->status > 299)
        return std::nullopt;
    return response->body;
}

} // namespace tarnwell
