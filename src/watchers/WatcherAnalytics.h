#pragma once

#include "watchers/MemoryGuard.h"

namespace tarnwell {

class AnalyticsTracking;
struct ActionOutcome;

// The usage events of the budget, the battery saver, the memory guard and the notification handler.
// They live in a file of their own because the telemetry and preference headers cannot be included
// together, and the watchers read preferences.

void trackBudgetCrossing(AnalyticsTracking& analytics);
void trackBatterySaverTriggered(AnalyticsTracking& analytics);
// "model_action" for an unload with its outcome.
void trackUnloadOutcome(AnalyticsTracking& analytics, const ActionOutcome& outcome);

// What set the guard's unload or navigation going.
enum class MemoryGuardActionTaken { autoUnload, notificationUnload, notificationOpenActivity };
void trackMemoryGuardTriggered(AnalyticsTracking& analytics, MemoryGuardActionTaken action);
// "alert_fired" for a guard notification, with the state's stored value as the severity.
void trackGuardAlertFired(AnalyticsTracking& analytics, MemoryGuardState state);
void trackMemoryGuardWarningShown(AnalyticsTracking& analytics);

// "alert_clicked" or "alert_dismissed" with the token of the notification kind whose category this is;
// nothing for a category of no known kind.
void trackNotificationResponse(AnalyticsTracking& analytics, const QString& categoryIdentifier,
                               bool dismissed);

} // namespace tarnwell
