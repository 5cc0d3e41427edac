#pragma once

#include "telemetry/BundleInfo.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/crash/CrashReportClient.h"

#include <memory>

namespace tarnwell {

class Clock;

// The live clients, for the application's start-up. Neither is made, and no thread of theirs starts,
// when the build carries no analytics key or crash-report endpoint.

// Makes the hosted backend over the capture-protocol client once the install identifier is known.
Analytics::BackendFactory liveAnalyticsBackendFactory(BundleInfo bundle, const Clock& clock);

// The envelope client that also sends the report a crash left at `pendingReportPath`; null without an
// endpoint.
std::unique_ptr<CrashReportClient> makeLiveCrashReportClient(const BundleInfo& bundle, const Clock& clock,
                                                             const QString& pendingReportPath);

} // namespace tarnwell
