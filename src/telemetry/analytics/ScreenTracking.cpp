#include "telemetry/analytics/ScreenTracking.h"

#include "platform/Clock.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AppLifecycleAnalytics.h"

#include <QEvent>

namespace tarnwell {

ScreenTracking* ScreenTracking::trackScreen(QObject* view, AnalyticsScreen screen,
                                            AnalyticsTracking& analytics, const Clock& clock) {
    return new ScreenTracking(view, screen, analytics, clock);
}

ScreenTracking::ScreenTracking(QObject* view, AnalyticsScreen screen, AnalyticsTracking& analytics,
                               const Clock& clock)
    : QObject(view), screen_(screen), analytics_(analytics), clock_(clock) {
    view->installEventFilter(this);
}

bool ScreenTracking::eventFilter(QObject* watched, QEvent* event) {
    // Spontaneous show and hide events come from the window system (a window minimised and restored);
    // the screen stays where it was, so they do not count.
    if (watched == parent() && !event->spontaneous()) {
        if (event->type() == QEvent::Show)
            appeared();
        else if (event->type() == QEvent::Hide)
            disappeared();
    }
    return QObject::eventFilter(watched, event);
}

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
