#include "telemetry/analytics/Analytics.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "telemetry/analytics/HostedAnalyticsBackend.h"

namespace tarnwell {

AnalyticsRuntimeContext::AnalyticsRuntimeContext(const BundleInfo& bundle) {
    context_.appVersion = bundle.shortVersionOr(QStringLiteral("0"));
    context_.appBuild = bundle.buildNumberOr(QStringLiteral("0"));
}

AnalyticsContext AnalyticsRuntimeContext::snapshot() const {
    const QMutexLocker locker(&mutex_);
    return context_;
}

void AnalyticsRuntimeContext::setInstallID(const QString& installID) {
    const QMutexLocker locker(&mutex_);
    context_.installID = installID;
}

void AnalyticsRuntimeContext::setDaysSinceFirstLaunch(qint64 days) {
    const QMutexLocker locker(&mutex_);
    context_.daysSinceFirstLaunch = days;
}

Analytics::Analytics(UserDefaults& defaults, SecretStore& secrets, const Clock& clock, BundleInfo bundle,
                     BackendFactory makeBackend)
    : defaults_(defaults), clock_(clock), bundle_(std::move(bundle)), makeBackend_(std::move(makeBackend)),
      installID_(defaults, secrets), context_(bundle_) {
    refreshTimer_.setInterval(contextRefreshInterval);
    refreshTimer_.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&refreshTimer_, &QTimer::timeout, &refreshTimer_, [this] { refreshContext(); });
}

Analytics::~Analytics() {
    queue_.drain();
}

QString Analytics::installID() {
    return installID_.current();
}

bool Analytics::bootstrap() {
    if (bootstrapped_)
        return HostedAnalyticsBackend::isConfigured(bundle_);
    bootstrapped_ = true;
    const QString id = installID_.current();
    context_.setInstallID(id);
    refreshContext();
    std::shared_ptr<AnalyticsBackend> backend = makeBackend_ ? makeBackend_(id) : nullptr;
    {
        const QMutexLocker locker(&mutex_);
        backend_ = backend;
        hasContextProvider_ = true;
        backendStarted_ = false;
    }
    refreshTimer_.start();
    return backend != nullptr;
}

void Analytics::refreshContext() {
    context_.setDaysSinceFirstLaunch(AnalyticsInstallID::daysSinceFirstLaunch(clock_.now(), defaults_));
}

bool Analytics::isEnabled() const {
    const QVariant stored = defaults_.value(enabledKey);
    return !(stored.typeId() == QMetaType::Bool && !stored.toBool());
}

bool Analytics::readEnabled() const {
    std::optional<bool> cached;
    {
        const QMutexLocker locker(&mutex_);
        cached = cachedEnabled_;
    }
    return cached ? *cached : isEnabled();
}

void Analytics::track(const AnalyticsEvent& event) {
    std::shared_ptr<AnalyticsBackend> backend;
    bool hasContext = false;
    {
        const QMutexLocker locker(&mutex_);
        backend = backend_;
        hasContext = hasContextProvider_;
    }
    if (!backend || !readEnabled())
        return;
    const QString name = event.name();
    const AnalyticsProperties properties = event.properties();
    const AnalyticsProperties context = hasContext ? context_.snapshot().properties() : AnalyticsProperties{};
    queue_.submit(
        [this, backend, context, properties, name] { deliver(backend, context, properties, name); });
}

void Analytics::startBackendIfNeeded(AnalyticsBackend& backend) {
    bool wasStarted = false;
    {
        const QMutexLocker locker(&mutex_);
        wasStarted = backendStarted_;
        backendStarted_ = true;
    }
    if (!wasStarted)
        backend.start();
}

void Analytics::deliver(const std::shared_ptr<AnalyticsBackend>& backend, const AnalyticsProperties& context,
                        const AnalyticsProperties& properties, const QString& name) {
    startBackendIfNeeded(*backend);
    AnalyticsProperties merged = context;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        merged.insert(it.key(), it.value());
    backend->capture(name, merged);
}

void Analytics::setEnabled(bool enabled) {
    std::shared_ptr<AnalyticsBackend> backend;
    {
        const QMutexLocker locker(&mutex_);
        cachedEnabled_ = enabled;
        backend = backend_;
    }
    defaults_.setValue(enabledKey, enabled);
    if (enabled)
        return;
    // After the events already queued: flush and close the client.
    queue_.submit([this, backend] {
        if (backend)
            backend->shutdown();
        const QMutexLocker locker(&mutex_);
        backendStarted_ = false;
    });
}

void Analytics::flush() {
    std::shared_ptr<AnalyticsBackend> backend;
    {
        const QMutexLocker locker(&mutex_);
        backend = backend_;
    }
    if (!backend || !readEnabled())
        return;
    queue_.submit([backend] { backend->flush(); });
}

bool Analytics::flushBeforeQuit(std::chrono::milliseconds wait) {
    std::shared_ptr<AnalyticsBackend> backend;
    {
        const QMutexLocker locker(&mutex_);
        backend = backend_;
    }
    if (!backend || !readEnabled())
        return true;
    const auto deadline = clock_.monotonic() + wait;
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    QFuture<void> done = queue_.submit([this, backend, delivered, deadline] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_.monotonic());
        if (left.count() > 0)
            *delivered = backend->flush(left);
    });
    // The queue may still be busy with earlier events; it is not waited for beyond the bound.
    QDeadlineTimer timer(wait);
    while (!done.isFinished() && !timer.hasExpired())
        QThread::msleep(5);
    return done.isFinished() && *delivered;
}

void Analytics::drain() {
    queue_.drain();
}

} // namespace tarnwell
