#pragma once

#include "telemetry/BundleInfo.h"
#include "telemetry/crash/CrashReportClient.h"

#include <QMutex>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <source_location>

namespace tarnwell {

class Clock;
class LocalDiagnosticsStore;
class UserDefaults;

// At most `limit` events in any `window`, measured on the monotonic clock so that a wall clock set
// back never holds reports up. A refused event leaves no trace, so a steady stream sends `limit`
// events and then one more each time the oldest leaves the window. Thread-safe.
class NonFatalRateLimiter {
public:
    explicit NonFatalRateLimiter(const Clock& clock, int limit = 5,
                                 std::chrono::nanoseconds window = std::chrono::seconds(60));
    bool allow();

private:
    const Clock& clock_;
    const int limit_;
    const std::chrono::nanoseconds window_;
    QMutex mutex_;
    std::deque<std::chrono::nanoseconds> stamps_;
};

// The crash-reporting facade: breadcrumbs, non-fatal reports and the test crash. Everything it is told
// goes to the local diagnostics log; only with a configured endpoint and the user's consent (crash
// reports switched on, or "Send once" after a crash) is the remote client started and handed the same.
// Callable from any thread; never fails towards its caller.
class CrashReporting {
public:
    static inline const QString enabledKey = QStringLiteral("crashReportingEnabled");
    static inline const QString sendOncePendingKey = QStringLiteral("crashReportingSendOncePending");
    static inline const QString environment = QStringLiteral("production");

    // `client` may be null: then remote reporting never starts.
    CrashReporting(UserDefaults& defaults, LocalDiagnosticsStore& store, const Clock& clock,
                   BundleInfo bundle, std::unique_ptr<CrashReportClient> client);
    ~CrashReporting();
    CrashReporting(const CrashReporting&) = delete;
    CrashReporting& operator=(const CrashReporting&) = delete;

    // Writes the launch line and starts the remote client when allowed (once per process); a pending
    // "Send once" consent is used up by that start.
    void start();
    void setEnabled(bool enabled);
    bool isEnabled() const;
    // The trimmed endpoint; empty switches remote reporting off.
    QString dsn() const;
    bool isRemoteAllowed() const;
    // "tarnwell@<short version>+<build>".
    QString releaseName() const;

    void breadcrumb(const QString& category, const QString& message);
    void captureNonFatal(const QString& message,
                         std::source_location location = std::source_location::current());
    // Writes the crash marker, then ends the process: through the client's own crash when remote
    // reporting is allowed, else with a fatal error.
    [[noreturn]] void triggerTestCrash();

    // Installs the process's fatal-signal handler: a real crash leaves the crash marker and, with an
    // endpoint configured, a pending report that the client sends at a later start with consent.
    // Called once by the application's start-up; tests leave their process alone.
    void installFatalSignalHandler();
    // Where the fatal-signal handler keeps the report of the last crash until it is sent.
    QString pendingCrashReportPath() const;
    // The same place for a diagnostics store, known before the client that sends from it is made.
    static QString pendingCrashReportPath(const LocalDiagnosticsStore& store);

    // The hook every report passes before it leaves: message and exception texts scrubbed, the
    // "device" context section and the user removed, extra data reduced to scrubbed texts.
    static CrashReportEvent scrubBeforeSend(CrashReportEvent event);

    bool isRemoteStarted() const;

private:
    void startRemoteIfNeeded();

    UserDefaults& defaults_;
    LocalDiagnosticsStore& store_;
    const Clock& clock_;
    BundleInfo bundle_;
    std::unique_ptr<CrashReportClient> client_;
    mutable QMutex startMutex_;
    std::atomic<bool> remoteStarted_ = false;
    NonFatalRateLimiter limiter_;
};

} // namespace tarnwell
