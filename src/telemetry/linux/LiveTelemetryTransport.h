#pragma once

#include "telemetry/TelemetryTransport.h"

namespace tarnwell {

// Qt's network stack with the system's certificate store: TLS is verified, redirects are not followed,
// no cookies or cache, and a deadline bounds the whole exchange.
class LiveTelemetryTransport : public TelemetryTransport {
public:
    std::optional<HttpResponse> send(const HttpRequest& request) override;
};

} // namespace tarnwell
