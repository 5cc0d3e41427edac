#pragma once

#include "telemetry/analytics/AnalyticsTokens.h"
#include "telemetry/analytics/ShowHideWatcher.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace tarnwell {

class AnalyticsTracking;
class Clock;

// Reports when a screen comes on screen ("screen_viewed") and, when it goes away, how long it stayed
// ("screen_exited" with whole seconds). Watches the show and hide events of the view it is attached
// to and lives as long as that view. Main thread.
class ScreenTracking : public ShowHideWatcher {
    Q_OBJECT
public:
    // Attaches tracking to `view` (a widget or any object that receives show and hide events).
    static ScreenTracking* trackScreen(QObject* view, AnalyticsScreen screen, AnalyticsTracking& analytics,
                                       const Clock& clock);

    ScreenTracking(QObject* view, AnalyticsScreen screen, AnalyticsTracking& analytics, const Clock& clock);

    void appeared() override;
    void disappeared() override;
    std::optional<QDateTime> enteredAt() const { return enteredAt_; }

private:
    AnalyticsScreen screen_;
    AnalyticsTracking& analytics_;
    const Clock& clock_;
    std::optional<QDateTime> enteredAt_;
};

} // namespace tarnwell
