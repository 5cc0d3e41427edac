#include "telemetry/analytics/AnalyticsRuntimeFamily.h"

#include <QSet>

namespace tarnwell {

AnalyticsRuntime analyticsRuntimeOf(Runtime runtime) {
    switch (runtime) {
    case Runtime::ollama:
        return AnalyticsRuntime::ollama;
    case Runtime::lmStudio:
        return AnalyticsRuntime::lmStudio;
    case Runtime::llamaCpp:
        return AnalyticsRuntime::llamaCpp;
    case Runtime::mlx:
    case Runtime::coreML:
    case Runtime::unknown:
        break;
    }
    return AnalyticsRuntime::other;
}

AnalyticsRuntime analyticsRuntimeOf(const DetectedApp& app) {
    if (app.bundleID == QStringLiteral("xyz.block.buzz.app"))
        return AnalyticsRuntime::buzz;
    if (app.bundleID == QStringLiteral("com.superduper.superwhisper"))
        return AnalyticsRuntime::superwhisper;
    if (!app.runtimeKinds.isEmpty())
        return analyticsRuntimeOf(app.runtimeKinds.first());
    return AnalyticsRuntime::other;
}

int analyticsRuntimeDistinctCount(const EngineSnapshot& snapshot) {
    QSet<int> families;
    for (const DetectedApp& app : snapshot.apps)
        families.insert(int(analyticsRuntimeOf(app)));
    for (const DetectedModel& model : snapshot.models)
        families.insert(int(analyticsRuntimeOf(model.runtime)));
    return int(families.size());
}

} // namespace tarnwell
