#pragma once

#include "detection/DetectionRecords.h"
#include "watchers/Alert.h"

#include <QSet>

namespace tarnwell {

class AnalyticsTracking;

// The alert controller's usage events. Kept apart from the controller so that its file needs only the
// telemetry headers.
void trackAlertFired(AnalyticsTracking& analytics, Alert::Kind kind);
// Sends "runtime_detected" for every family of the snapshot not in `reported`, then adds them there.
void trackNewRuntimes(AnalyticsTracking& analytics, const EngineSnapshot& snapshot, QSet<int>& reported);

} // namespace tarnwell
