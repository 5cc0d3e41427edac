#include "platform/linux/LiveLoopbackHttpClient.h"

#include "platform/linux/LoopbackHttpExchange.h"

namespace tarnwell {

std::optional<HttpResponse> LiveLoopbackHttpClient::send(const HttpRequest& request) {
    if (!request.url.isValid() || request.url.scheme() != QLatin1String("http") ||
        !isLoopbackHost(request.url.host()))
        return std::nullopt;
    // Our own exchange, never a proxy: a proxy would carry a request meant for this machine elsewhere.
    auto response = exchangeWithLoopbackServer(request);
    // A redirect is never followed, and no model server answers with one: it counts as no answer.
    if (response && response->status >= 300 && response->status < 400)
        return std::nullopt;
    return response;
}

} // namespace tarnwell
