/*
 * Turns what the watchers and the notification handler report into analytics events and passes
 * them to the tracker the caller supplies. Each function is stateless and sends its events at
 * once, so deciding when something counts as a crossing, a trigger or a shown warning stays with
 * the caller. Enum values become fixed text tokens here, which keeps the wording of the events in
 * one place.
 */
#include "watchers/WatcherAnalytics.h"

#include "actions/ModelActions.h"
#include "telemetry/analytics/Analytics.h"
#include "watchers/AlertNotifications.h"

namespace tarnwell {

namespace {

// The switch has no default, so a compiler can point out a kind that lacks a token; the return
// after it serves values outside the enum.
const char* kindToken(AlertNotification::Kind kind) {
    switch (kind) {
    case AlertNotification::Kind::autoLoadedModel:
        return "auto_loaded_model";
    case AlertNotification::Kind::memoryPressure:
        return "memory_pressure";
    case AlertNotification::Kind::idleModel:
        return "idle_model";
    case AlertNotification::Kind::batteryDrain:
        return "battery_drain";
    case AlertNotification::Kind::runawayMemoryGuard:
        return "runaway_memory_guard";
    }
    return "runaway_memory_guard";
}

} // namespace

// One crossing sends two events, exceeded first and then warning shown, so callers call this once
// per crossing.
void trackBudgetCrossing(AnalyticsTracking& analytics) {
    analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::budgetExceeded));
    analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::budgetWarningShown));
}

void trackBatterySaverTriggered(AnalyticsTracking& analytics) {
    analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::batterySaverTriggered));
}

void trackUnloadOutcome(AnalyticsTracking& analytics, const ActionOutcome& outcome) {
    analytics.track(AnalyticsEvent::modelAction(AnalyticsModelAction::unload, outcome.kind));
}

void trackMemoryGuardTriggered(AnalyticsTracking& analytics, MemoryGuardActionTaken action) {
    // Stands for autoUnload; the two notification actions replace it below.
    const char* token = "auto_unload";
    if (action == MemoryGuardActionTaken::notificationUnload)
        token = "notification_unload";
    else if (action == MemoryGuardActionTaken::notificationOpenActivity)
        token = "notification_open_activity";
    analytics.track(AnalyticsEvent::memoryGuardTriggered(token));
}

// The literal equals kindToken's text for runawayMemoryGuard, so fired, clicked and dismissed
// events carry the same token.
void trackGuardAlertFired(AnalyticsTracking& analytics, MemoryGuardState state) {
    analytics.track(AnalyticsEvent::alertFired("runaway_memory_guard", storedValue(state)));
}

void trackMemoryGuardWarningShown(AnalyticsTracking& analytics) {
    analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::memoryGuardWarningShown));
}

void trackNotificationResponse(AnalyticsTracking& analytics, const QString& categoryIdentifier,
                               bool dismissed) {
    // Works back from the category text to its kind by comparing it with the identifier of each
    // kind in turn.
    for (AlertNotification::Kind kind : AlertNotification::allKinds()) {
        if (AlertNotification::categoryIdentifier(kind) != categoryIdentifier)
            continue;
        analytics.track(dismissed ? AnalyticsEvent::alertDismissed(kindToken(kind))
                                  : AnalyticsEvent::alertClicked(kindToken(kind)));
        // Stops at the first match, so one response sends at most one event.
        return;
    }
}

} // namespace tarnwell
