#include "platform/linux/LiveLoopbackHttpClient.h"

#include "platform/linux/BlockingNetworkRequest.h"

namespace tarnwell {

std::optional<HttpResponse> LiveLoopbackHttpClient::send(const HttpRequest& request) {
    if (!request.url.isValid() || request.url.scheme() != QLatin1String("http") ||
        !isLoopbackHost(request.url.host()))
        return std::nullopt;
    // A proxy would carry a request meant for this machine elsewhere.
    auto response = performBlockingRequest(request, ProxyUse::none);
    // A redirect is never followed, and no model server answers with one: it counts as no answer.
    if (response && response->status >= 300 && response->status < 400)
        return std::nullopt;
    return response;
}

} // namespace tarnwell
