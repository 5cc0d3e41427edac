#include "telemetry/analytics/ScreenTracking.h"

#include "platform/Clock.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AppLifecycleAnalytics.h"

namespace tarnwell {

ScreenTracking* ScreenTracking::trackScreen(QObject* view, AnalyticsScreen screen,
                                            AnalyticsTracking& analytics, const Clock& clock) {
    return new ScreenTracking(view, screen, analytics, clock);
}

ScreenTracking::ScreenTracking(QObject* view, AnalyticsScreen screen, AnalyticsTracking& analytics,
                               const Clock& clock)
    : ShowHideWatcher(view), screen_(screen), analytics_(analytics), clock_(clock) {}

void ScreenTracking::appeared() {
    enteredAt_ = clock_.now();
    analytics_.track(AnalyticsEvent::screenViewed(screen_));
}

void ScreenTracking::disappeared() {
    if (!enteredAt_)
        return;
    const qint64 seconds = AppLifecycleAnalytics::wholeSeconds(enteredAt_->msecsTo(clock_.now()));
    enteredAt_.reset();
    analytics_.track(AnalyticsEvent::screenExited(screen_, seconds));
}

} // namespace tarnwell
