#include "telemetry/linux/LiveTelemetryTransport.h"

#include "platform/linux/BlockingNetworkRequest.h"

namespace tarnwell {

std::optional<HttpResponse> LiveTelemetryTransport::send(const HttpRequest& request) {
    if (!isAllowedDestination(request.url))
        return std::nullopt;
    return performBlockingRequest(request, ProxyUse::system);
}

} // namespace tarnwell
