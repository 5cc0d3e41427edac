#pragma once

#include "platform/LoopbackHttp.h"

#include <QUrl>

#include <optional>

namespace tarnwell {

// One HTTP request of the analytics or crash-report client to its service. Blocking; called on the
// client's own thread. Only https addresses are reached, and plain http only on 127.0.0.1 (for tests):
// anything else gets no answer without a connection being made.
class TelemetryTransport {
public:
    virtual ~TelemetryTransport() = default;
    virtual std::optional<HttpResponse> send(const HttpRequest& request) = 0;

    static bool isAllowedDestination(const QUrl& url);
};

} // namespace tarnwell
