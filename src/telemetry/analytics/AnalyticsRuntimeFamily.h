#pragma once

#include "detection/DetectionRecords.h"
#include "telemetry/analytics/AnalyticsTokens.h"

namespace tarnwell {

// The coarse runtime family sent in analytics. An application: Buzz and Superwhisper by their bundle
// identifiers, else by its first runtime kind (ollama, lm_studio and llama_cpp keep their family;
// everything else, or no runtime kind, is "other").
AnalyticsRuntime analyticsRuntimeOf(const DetectedApp& app);
// A model never maps to buzz or superwhisper.
AnalyticsRuntime analyticsRuntimeOf(Runtime runtime);
// The number of different families among a snapshot's applications and models (0 to 6).
int analyticsRuntimeDistinctCount(const EngineSnapshot& snapshot);

} // namespace tarnwell
