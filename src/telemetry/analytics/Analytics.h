#pragma once

#include "platform/Async.h"
#include "telemetry/BundleInfo.h"
#include "telemetry/analytics/AnalyticsEvent.h"
#include "telemetry/analytics/AnalyticsInstallID.h"

#include <QMutex>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwell {

class AnalyticsBackend;
class Clock;
class SecretStore;
class UserDefaults;

// What every sender of usage events needs: one fire-and-forget operation.
class AnalyticsTracking {
public:
    virtual ~AnalyticsTracking() = default;
    virtual void track(const AnalyticsEvent& event) = 0;
};

// The context values every event carries, refreshed by a timer; read from any thread.
class AnalyticsRuntimeContext {
public:
    explicit AnalyticsRuntimeContext(const BundleInfo& bundle);
    AnalyticsContext snapshot() const;
    void setInstallID(const QString& installID);
    void setDaysSinceFirstLaunch(qint64 days);

private:
    mutable QMutex mutex_;
    AnalyticsContext context_;
};

// The one entry for usage events. track() decides whether an event goes out at all (a backend exists
// and the user has not opted out), adds the context properties and hands the work to the serial
// queue "com.glimbrook.tarnwell.analytics", where the backend is started on first use. Every
// operation may be called from any thread, never fails and never blocks beyond a short lock, except
// flushBeforeQuit(), which waits a bounded time so the last events are not lost. Built and
// bootstrapped on the main thread, which runs its context-refresh timer.
class Analytics : public AnalyticsTracking {
public:
    static inline const QString enabledKey = QStringLiteral("analyticsEnabled");
    static constexpr std::chrono::seconds contextRefreshInterval{60};

    // Makes the backend once an install identifier is known; returns null when the build carries no
    // analytics project key.
    using BackendFactory = std::function<std::unique_ptr<AnalyticsBackend>(const QString& installID)>;

    Analytics(UserDefaults& defaults, SecretStore& secrets, const Clock& clock, BundleInfo bundle,
              BackendFactory makeBackend);
    ~Analytics() override;
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // Sets the facade up once, on the main thread: install identifier, context, backend, refresh
    // timer. True when a backend exists; a second call only answers the same.
    bool bootstrap();

    void track(const AnalyticsEvent& event) override;
    void setEnabled(bool enabled);
    // The stored choice; absent means enabled.
    bool isEnabled() const;
    void flush();
    // At quit: queues a flush after everything tracked so far and waits at most `wait` for it.
    bool flushBeforeQuit(std::chrono::milliseconds wait);

    // Recomputes the days since the first launch (what the refresh timer runs).
    void refreshContext();
    AnalyticsContext context() const { return context_.snapshot(); }
    const QTimer& refreshTimer() const { return refreshTimer_; }
    QString installID();
    // Blocks until every queued work item has run.
    void drain();

private:
    bool readEnabled() const;
    void deliver(const std::shared_ptr<AnalyticsBackend>& backend, const AnalyticsProperties& context,
                 const AnalyticsProperties& properties, const QString& name);
    void startBackendIfNeeded(AnalyticsBackend& backend);

    UserDefaults& defaults_;
    const Clock& clock_;
    BundleInfo bundle_;
    BackendFactory makeBackend_;
    AnalyticsInstallID installID_;
    AnalyticsRuntimeContext context_;

    mutable QMutex mutex_;
    std::shared_ptr<AnalyticsBackend> backend_;
    bool hasContextProvider_ = false;
    std::optional<bool> cachedEnabled_;
    bool backendStarted_ = false;
    bool bootstrapped_ = false;

    QTimer refreshTimer_;
    SerialQueue queue_{QStringLiteral("com.glimbrook.tarnwell.analytics")};
};

} // namespace tarnwell
