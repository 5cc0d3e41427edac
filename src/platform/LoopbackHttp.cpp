#include "platform/LoopbackHttp.h"

#include <QHostAddress>

namespace tarnwell {

bool LoopbackHttpClient::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<HttpResponse> LoopbackHttpClient::get(const QUrl& url, std::chrono::milliseconds timeout) {
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    return send(request);
}

} // namespace tarnwell
