#include "watchers/AlertController.h"

#include "preferences/AppPreferences.h"
#include "watchers/AlertAnalytics.h"
#include "watchers/AlertBadgeStore.h"

#include <QPromise>

namespace tarnwell {

int minuteOfDay(const QDateTime& date) {
    const QTime time = date.toLocalTime().time();
    if (!time.isValid())
        return 0;
    return time.hour() * 60 + time.minute();
}

bool isInQuietHours(int minute, bool enabled, qint64 start, qint64 end) {
    if (!enabled || start == end)
        return false;
    if (start < end)
        return start <= minute && minute < end;
    return minute >= start || minute < end;
}

bool isInQuietHours(const QDateTime& date, const AppPreferences& prefs) {
    return isInQuietHours(minuteOfDay(date), prefs.quietHoursEnabled(), prefs.quietHoursStartMinutes(),
                          prefs.quietHoursEndMinutes());
}

QString DefaultAlertEvaluator::hostName(const DetectedModel& model, const QList<DetectedApp>& apps) {
    if (model.ownerBundleID) {
        for (const DetectedApp& app : apps) {
            if (app.bundleID == model.ownerBundleID)
                return app.name;
        }
    }
    return displayName(model.runtime);
}

QList<Alert> DefaultAlertEvaluator::evaluate(const std::optional<EngineSnapshot>& previous,
                                             const EngineSnapshot& current, qint64 idleMinutes,
                                             const QDateTime& now) const {
    QList<Alert> alerts;
    if (previous) {
        QSet<QString> wasLoaded;
        for (const DetectedModel& model : previous->models) {
            if (model.isLoaded)
                wasLoaded.insert(model.id);
        }
        for (const DetectedModel& model : current.models) {
            if (model.isLoaded && !wasLoaded.contains(model.id))
                alerts.append({Alert::Kind::backgroundModelLoad, model.id, hostName(model, current.apps)});
        }
    }

    const qint64 thresholdMs = std::max<qint64>(1, idleMinutes) * 60 * 1000;
    for (const DetectedModel& model : current.models) {
        if (!model.isLoaded || !model.lastUsed)
            continue;
        if (model.lastUsed->msecsTo(now) < thresholdMs || !previous)
            continue;
        const auto before =
            std::find_if(previous->models.begin(), previous->models.end(),
                         [&](const DetectedModel& m) { return m.id == model.id && m.isLoaded; });
        if (before == previous->models.end() || !before->lastUsed)
            continue;
        // Only a crossing between the two samples raises the alert, so it comes once per idle spell.
        if (before->lastUsed->msecsTo(previous->capturedAt) < thresholdMs)
            alerts.append({Alert::Kind::idleModel, model.id, model.name});
    }
    return alerts;
}

struct AlertController::Pass {
    EngineSnapshot snapshot;
    QDateTime now;
    QList<Alert> alerts;
    qsizetype next = 0;
    QPromise<void> promise;
};

AlertController::AlertController(std::shared_ptr<const AlertEvaluating> evaluator, AlertNotifying* notifier,
                                 const AppPreferences& prefs, AlertBadgeUpdating* badge,
                                 AnalyticsTracking& analytics, QObject* parent)
    : QObject(parent), evaluator_(std::move(evaluator)), notifier_(notifier), prefs_(prefs), badge_(badge),
      analytics_(analytics) {}

QFuture<void> AlertController::ingest(const EngineSnapshot& snapshot, const QDateTime& now) {
    reportDetectedRuntimes(snapshot);
    if (!prefs_.alertsMasterEnabled()) {
        previous_ = snapshot;
        return QtFuture::makeReadyFuture();
    }
    auto pass = std::make_shared<Pass>();
    pass->snapshot = snapshot;
    pass->now = now;
    pass->alerts = evaluator_->evaluate(previous_, snapshot, prefs_.alertIdleModelMinutes(), now);
    pass->promise.start();
    QFuture<void> future = pass->promise.future();
    continuePass(pass);
    return future;
}

void AlertController::continuePass(std::shared_ptr<Pass> pass) {
    while (pass->next < pass->alerts.size()) {
        const Alert alert = pass->alerts[pass->next++];
        const bool switchedOn = alert.kind == Alert::Kind::backgroundModelLoad
                                    ? prefs_.alertBackgroundLoadEnabled()
                                    : prefs_.alertIdleModelEnabled();
        if (!switchedOn || isInQuietHours(pass->now, prefs_))
            continue;
        const QString key = Alert::storedValue(alert.kind) + QLatin1Char('|') + alert.modelID;
        const auto last = lastDelivered_.constFind(key);
        if (last != lastDelivered_.constEnd() && last->msecsTo(pass->now) < cooldownSeconds * 1000)
            continue;
        // Recorded before delivery, so a pass that starts while this one waits does not repeat the alert.
        lastDelivered_.insert(key, pass->now);
        trackAlertFired(analytics_, alert.kind);

        const AlertDelivery delivery = prefs_.alertDelivery();
        if (delivery != AlertDelivery::notificationCenter && badge_)
            badge_->recordAlert();
        if (delivery == AlertDelivery::menuBarBadge)
            continue;

        AlertNotification notification;
        notification.kind = alert.kind == Alert::Kind::backgroundModelLoad
                                ? AlertNotification::Kind::autoLoadedModel
                                : AlertNotification::Kind::idleModel;
        notification.identifier = key;
        notification.subjectName = alert.subjectName;
        requestAuthorizationIfNeeded()
            .then(this,
                  [this, notification] {
                      return notifier_ ? notifier_->deliver(notification) : QtFuture::makeReadyFuture();
                  })
            .unwrap()
            .then(this, [this, pass] { continuePass(pass); });
        return;
    }
    // A pass that waited (for the permission prompt) may end after a later one; the newer snapshot stays.
    if (!previous_ || previous_->capturedAt <= pass->snapshot.capturedAt)
        previous_ = pass->snapshot;
    pass->promise.finish();
}

QFuture<void> AlertController::requestAuthorizationIfNeeded() {
    if (didRequestAuthorization_)
        return QtFuture::makeReadyFuture();
    didRequestAuthorization_ = true;
    if (!notifier_)
        return QtFuture::makeReadyFuture();
    return notifier_->requestAuthorization().then([](bool) {});
}

void AlertController::reportDetectedRuntimes(const EngineSnapshot& snapshot) {
    trackNewRuntimes(analytics_, snapshot, reportedRuntimes_);
}

} // namespace tarnwell
