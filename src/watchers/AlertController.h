#pragma once

#include "watchers/Alert.h"
#include "watchers/AlertNotifications.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace tarnwell {

class AlertBadgeUpdating;
class AnalyticsTracking;
class AppPreferences;
enum class AnalyticsRuntime;

// Hour × 60 + minute of the date in the local time zone: 0...1439.
int minuteOfDay(const QDateTime& date);
// Quiet hours from `start` to `end` minutes after local midnight; a window that passes midnight wraps,
// and equal ends mean no quiet hours.
bool isInQuietHours(int minute, bool enabled, qint64 start, qint64 end);
bool isInQuietHours(const QDateTime& date, const AppPreferences& prefs);

// The alert rules: two consecutive snapshots in, alerts out.
class AlertEvaluating {
public:
    virtual ~AlertEvaluating() = default;
    virtual QList<Alert> evaluate(const std::optional<EngineSnapshot>& previous,
                                  const EngineSnapshot& current, qint64 idleMinutes,
                                  const QDateTime& now) const = 0;
};

// A model loaded now that was not loaded in the previous sample is a background load; a loaded model
// whose idle time crossed the threshold between the two samples is an idle model. Background loads come
// first, each group in the order of the current snapshot.
class DefaultAlertEvaluator : public AlertEvaluating {
public:
    QList<Alert> evaluate(const std::optional<EngineSnapshot>& previous, const EngineSnapshot& current,
                          qint64 idleMinutes, const QDateTime& now) const override;
    // The owning application's name when the snapshot has it, else the runtime's label.
    static QString hostName(const DetectedModel& model, const QList<DetectedApp>& apps);
};

// Runs the rules on every sample, lets alerts through the user's switches, quiet hours and a 30-minute
// cool-down per kind and model, counts them in analytics and delivers each as a notification, a
// menu-bar badge or both. Also reports each runtime family once per run. Lives on the main thread.
class AlertController : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 cooldownSeconds = 1800;

    // `notifier` and `badge` may be null (no notifications, no badge); all must outlive the controller.
    AlertController(std::shared_ptr<const AlertEvaluating> evaluator, AlertNotifying* notifier,
                    const AppPreferences& prefs, AlertBadgeUpdating* badge, AnalyticsTracking& analytics,
                    QObject* parent = nullptr);

    // One pass. The future finishes once every alert of the pass is delivered; a later pass may start
    // before that and compares with the snapshot before this one, since `previous` moves at the end.
    QFuture<void> ingest(const EngineSnapshot& snapshot, const QDateTime& now);

    const std::optional<EngineSnapshot>& previous() const { return previous_; }
    bool didRequestAuthorization() const { return didRequestAuthorization_; }

private:
    struct Pass;
    void reportDetectedRuntimes(const EngineSnapshot& snapshot);
    QFuture<void> requestAuthorizationIfNeeded();
    void continuePass(std::shared_ptr<Pass> pass);

    std::shared_ptr<const AlertEvaluating> evaluator_;
    AlertNotifying* notifier_;
    const AppPreferences& prefs_;
    AlertBadgeUpdating* badge_;
    AnalyticsTracking& analytics_;
    std::optional<EngineSnapshot> previous_;
    QHash<QString, QDateTime> lastDelivered_;
    bool didRequestAuthorization_ = false;
    QSet<int> reportedRuntimes_;
};

} // namespace tarnwell
