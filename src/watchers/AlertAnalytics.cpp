#include "watchers/AlertAnalytics.h"

#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsRuntimeFamily.h"

namespace tarnwell {

void trackAlertFired(AnalyticsTracking& analytics, Alert::Kind kind) {
    const char* token = kind == Alert::Kind::backgroundModelLoad ? "background_model_load" : "idle_model";
    analytics.track(AnalyticsEvent::alertFired(token, "info"));
}

void trackNewRuntimes(AnalyticsTracking& analytics, const EngineSnapshot& snapshot, QSet<int>& reported) {
    QList<AnalyticsRuntime> seen;
    for (const DetectedApp& app : snapshot.apps)
        seen.append(analyticsRuntimeOf(app));
    for (const DetectedModel& model : snapshot.models)
        seen.append(analyticsRuntimeOf(model.runtime));
    for (AnalyticsRuntime runtime : seen) {
        if (reported.contains(int(runtime)))
            continue;
        reported.insert(int(runtime));
        analytics.track(AnalyticsEvent::runtimeDetected(runtime));
    }
}

} // namespace tarnwell
