#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwell {

class ActivityModel;
class AlertBadgeStore;
class AlertController;
class AnalyticsTracking;
class AppPreferences;
class BatteryPowerReading;
class BatterySaverController;
class BudgetController;
class Clock;
class LiveNotificationScheduler;
class MemoryGuardController;
class MemoryHistoryStore;
class ModelActionService;
class SystemMemoryReading;
class UserDefaults;
struct DetectedModel;

// Reports which applications the owner guessing names for unclaimed models (the owner-guess analytics).
using OwnerGuessReporting = std::function<void(const QList<DetectedModel>&)>;

// What the live watchers are built over. Everything must outlive the coordinator.
struct LiveWatcherServices {
    const AppPreferences& prefs;
    // Read by the memory guard for its on/off switch.
    const UserDefaults& defaults;
    const Clock& clock;
    AnalyticsTracking& analytics;
    AlertBadgeStore& badge;
    MemoryHistoryStore& history;
    const BatteryPowerReading& power;
    // The swap reading the memory guard takes on every pass.
    const SystemMemoryReading& systemMemory;
    // What the memory guard unloads through when it does so by itself.
    ModelActionService& guardUnloadService;
    OwnerGuessReporting reportOwnerGuesses;
    // Where the two notifiers reach the desktop's notification service.
    QDBusConnection bus = QDBusConnection::sessionBus();
};

// The spine of the watchers: hands every new sample, once and in a fixed order, to the alerts, the
// owner-guess analytics, the memory budget, the 24-hour history, the battery saver and the memory
// guard. It reads the live state at the moment each step runs. Lives on the main thread.
class SampleIngestionCoordinator : public QObject {
    Q_OBJECT

public:
    // The watchers one pass feeds; all must outlive the coordinator.
    struct Watchers {
        AlertController& alerts;
        BudgetController& budget;
        BatterySaverController& batterySaver;
        MemoryGuardController& memoryGuard;
        OwnerGuessReporting reportOwnerGuesses;
        MemoryHistoryStore& history;
        const Clock& clock;
    };

    explicit SampleIngestionCoordinator(Watchers watchers, QObject* parent = nullptr);
    ~SampleIngestionCoordinator() override;

    // Builds every watcher with its live collaborators: an alert controller and a memory guard with a
    // desktop notifier each, a budget without a notifier, and a battery saver that refuses to act until
    // the application hands it its action service. The coordinator owns them.
    static std::unique_ptr<SampleIngestionCoordinator> makeLive(const LiveWatcherServices& services);

    // One pass over the live state's latest sample; a sample time already passed on is ignored. Passes
    // are not queued: one that waits inside a watcher lets the next sample's pass run meanwhile.
    QFuture<void> ingest(ActivityModel& activity);

    // The sample time of the last sample passed on.
    const std::optional<QDateTime>& lastIngestedAt() const { return lastIngestedAt_; }

    AlertController& alerts() const { return watchers_.alerts; }
    BudgetController& budget() const { return watchers_.budget; }
    BatterySaverController& batterySaver() const { return watchers_.batterySaver; }
    MemoryGuardController& memoryGuard() const { return watchers_.memoryGuard; }
    // The notification services of the live watchers (alerts first, then the guard), whose responses
    // the guard's notification handler answers; empty unless built by makeLive.
    const QList<LiveNotificationScheduler*>& notificationSchedulers() const { return schedulers_; }

Q_SIGNALS:
    void lastIngestedAtChanged();

private:
    void recordHistory(const ActivityModel& activity, quint64 held, const QDateTime& sampledAt);
    void setLastIngestedAt(const std::optional<QDateTime>& value);

    Watchers watchers_;
    std::optional<QDateTime> lastIngestedAt_;
    QList<LiveNotificationScheduler*> schedulers_;
    // What the live coordinator owns beyond its child objects.
    std::vector<std::shared_ptr<void>> owned_;
};

} // namespace tarnwell
