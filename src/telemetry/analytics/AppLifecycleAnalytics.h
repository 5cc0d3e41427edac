#pragma once

#include "telemetry/BundleInfo.h"
#include "telemetry/analytics/AnalyticsTrack.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>

#include <chrono>
#include <functional>

namespace tarnwell {

class Analytics;
class AnalyticsTracking;
class UserDefaults;

// The few facts about the machine that the first launch reports.
struct SystemFacts {
    // The operating system's major version in decimal ("12" on Debian 12); empty when unknown.
    QString osMajorVersion;
    // An Apple silicon machine (Linux on Apple's own processors).
    bool appleSilicon = false;
    quint64 physicalMemoryBytes = 0;

    // The running machine's (its Linux form: analytics/linux/LiveSystemFacts.cpp).
    static SystemFacts current();
};

// Counts installations, launches, activations and quits, with the length of each run. start() runs
// once at launch on the main thread; the quit event is sent once, with the whole seconds since start,
// followed by a flush that waits a bounded time. Activation changes and the quit may be reported from
// the thread that notices them, so the run state sits behind a lock.
class AppLifecycleAnalytics : public QObject {
    Q_OBJECT
public:
    static inline const QString didRecordFirstLaunchKey = QStringLiteral("analytics.didRecordFirstLaunch");
    static inline const QString firstLaunchDateKey = QStringLiteral("analytics.firstLaunchDate");

    // `flush` asks the analytics queue to send what it holds, waiting a bounded time.
    AppLifecycleAnalytics(UserDefaults& defaults, AnalyticsTracking& analytics, std::function<void()> flush,
                          SystemFacts facts = SystemFacts::current(),
                          BundleInfo bundle = BundleInfo::fromBuild(),
                          std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc);

    // Records the first launch and the launch, runs the installed-update check and, when the
    // application object exists, follows its activation changes and its quit.
    void start(const QDateTime& now);
    void sendQuit(const QDateTime& now);
    void applicationBecameActive();
    void applicationResignedActive();

    // The quit's flush for the live facade: the queue sends what it holds, waiting at most `wait`.
    static std::function<void()>
    boundedFlush(Analytics& analytics, std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

    // Whole seconds, halves away from zero, anything below one second as 0.
    static qint64 wholeSeconds(qint64 milliseconds);

    // Stores this launch's version and reports an installed update when it differs from the last run's.
    static void recordLaunchVersion(UserDefaults& defaults, const BundleInfo& bundle,
                                    const AnalyticsTrack& track);
    static QString lastRunVersionKey() { return QStringLiteral("analytics.lastRunAppVersion"); }

private Q_SLOTS:
    void applicationStateChanged(Qt::ApplicationState state);

private:
    UserDefaults& defaults_;
    AnalyticsTracking& analytics_;
    std::function<void()> flush_;
    SystemFacts facts_;
    BundleInfo bundle_;
    std::function<QDateTime()> now_;

    QMutex lock_;
    QDateTime sessionStart_;
    bool didStart_ = false;
    bool didSendQuit_ = false;
    Qt::ApplicationState lastState_ = Qt::ApplicationInactive;
};

} // namespace tarnwell
