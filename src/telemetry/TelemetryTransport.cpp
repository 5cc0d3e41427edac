#include "telemetry/TelemetryTransport.h"

namespace tarnwell {

bool TelemetryTransport::isAllowedDestination(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

} // namespace tarnwell
