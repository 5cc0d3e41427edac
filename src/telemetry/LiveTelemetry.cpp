#include "telemetry/LiveTelemetry.h"

#include "telemetry/analytics/CaptureAnalyticsClient.h"
#include "telemetry/analytics/HostedAnalyticsBackend.h"
#include "telemetry/crash/EnvelopeCrashReportClient.h"
#include "telemetry/linux/LiveTelemetryTransport.h"

namespace tarnwell {

Analytics::BackendFactory liveAnalyticsBackendFactory(BundleInfo bundle, const Clock& clock) {
    return
        [bundle = std::move(bundle), &clock](const QString& installID) -> std::unique_ptr<AnalyticsBackend> {
            if (!HostedAnalyticsBackend::isConfigured(bundle))
                return nullptr;
            auto client =
                std::make_shared<CaptureAnalyticsClient>(std::make_shared<LiveTelemetryTransport>(), clock);
            return HostedAnalyticsBackend::makeFromBundle(bundle, installID, std::move(client));
        };
}

std::unique_ptr<CrashReportClient> makeLiveCrashReportClient(const BundleInfo& bundle, const Clock& clock,
                                                             const QString& pendingReportPath) {
    if (BundleInfo::trimmed(bundle.crashReportingDSN).isEmpty())
        return nullptr;
    return std::make_unique<EnvelopeCrashReportClient>(std::make_shared<LiveTelemetryTransport>(), clock,
                                                       pendingReportPath);
}

} // namespace tarnwell
