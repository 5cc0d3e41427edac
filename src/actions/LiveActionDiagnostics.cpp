#include "actions/LiveActionDiagnostics.h"

#include "telemetry/crash/CrashReporting.h"

namespace tarnwell {

LiveActionDiagnostics::LiveActionDiagnostics(CrashReporting& reporting) : reporting_(reporting) {}

void LiveActionDiagnostics::breadcrumb(const QString& message) {
    reporting_.breadcrumb(category, message);
}

void LiveActionDiagnostics::nonFatal(const QString& message) {
    reporting_.captureNonFatal(message);
}

} // namespace tarnwell
