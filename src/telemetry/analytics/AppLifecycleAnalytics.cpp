#include "telemetry/analytics/AppLifecycleAnalytics.h"

#include "platform/UserDefaults.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsEvent.h"

#include <QCoreApplication>

#include <cmath>

namespace tarnwell {

AppLifecycleAnalytics::AppLifecycleAnalytics(UserDefaults& defaults, AnalyticsTracking& analytics,
                                             std::function<void()> flush, SystemFacts facts,
                                             BundleInfo bundle, std::function<QDateTime()> now)
    : defaults_(defaults), analytics_(analytics), flush_(std::move(flush)), facts_(std::move(facts)),
      bundle_(std::move(bundle)), now_(std::move(now)), sessionStart_(now_()) {}

std::function<void()> AppLifecycleAnalytics::boundedFlush(Analytics& analytics,
                                                          std::chrono::milliseconds wait) {
    return [&analytics, wait] { analytics.flushBeforeQuit(wait); };
}

qint64 AppLifecycleAnalytics::wholeSeconds(qint64 milliseconds) {
    const qint64 seconds = std::llround(double(milliseconds) / 1000.0);
    return seconds < 1 ? 0 : seconds;
}

void AppLifecycleAnalytics::start(const QDateTime& now) {
    {
        QMutexLocker locker(&lock_);
        const bool wasStarted = didStart_;
        didStart_ = true;
        if (wasStarted)
            return;
        sessionStart_ = now;
    }
    if (!defaults_.value(didRecordFirstLaunchKey).toBool()) {
        defaults_.setValue(didRecordFirstLaunchKey, true);
        defaults_.setValue(firstLaunchDateKey, now);
        analytics_.track(AnalyticsEvent::appFirstLaunch(facts_.osMajorVersion, facts_.appleSilicon,
                                                        qint64(facts_.physicalMemoryBytes >> 30)));
    }
    analytics_.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::appLaunch));
    recordLaunchVersion(defaults_, bundle_, [this](const AnalyticsEvent& event) { analytics_.track(event); });

    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The activation signal belongs to the GUI application; looked up by name so this library needs
    // no GUI module, and simply absent under a plain core application.
    if (app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0)
        connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
                SLOT(applicationStateChanged(Qt::ApplicationState)), Qt::DirectConnection);
    connect(
        app, &QCoreApplication::aboutToQuit, this, [this] { sendQuit(now_()); }, Qt::DirectConnection);
}

void AppLifecycleAnalytics::recordLaunchVersion(UserDefaults& defaults, const BundleInfo& bundle,
                                                const AnalyticsTrack& track) {
    const QString current = BundleInfo::trimmed(bundle.shortVersion);
    if (current.isEmpty())
        return;
    const std::optional<QString> previous = defaults.stringValue(lastRunVersionKey());
    defaults.setValue(lastRunVersionKey(), current);
    if (previous && *previous != current && track)
        track(AnalyticsEvent::updateInstalled(current));
}

void AppLifecycleAnalytics::applicationStateChanged(Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    bool wasActive = false;
    {
        QMutexLocker locker(&lock_);
        wasActive = lastState_ == Qt::ApplicationActive;
        lastState_ = state;
    }
    if (active && !wasActive)
        applicationBecameActive();
    else if (!active && wasActive)
        applicationResignedActive();
}

void AppLifecycleAnalytics::applicationBecameActive() {
    analytics_.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::appBecameActive));
}

void AppLifecycleAnalytics::applicationResignedActive() {
    analytics_.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::appResignedActive));
}

void AppLifecycleAnalytics::sendQuit(const QDateTime& now) {
    QDateTime start;
    {
        QMutexLocker locker(&lock_);
        const bool alreadySent = didSendQuit_;
        didSendQuit_ = true;
        if (alreadySent)
            return;
        start = sessionStart_;
    }
    analytics_.track(AnalyticsEvent::appQuit(wholeSeconds(start.msecsTo(now))));
    if (flush_)
        flush_();
}

} // namespace tarnwell
