#include "telemetry/crash/CrashReporting.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "telemetry/CrashPayloadScrubber.h"
#include "telemetry/crash/FatalSignalHandler.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cstdlib>

namespace tarnwell {

namespace {
QString trueOrFalse(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool storedFlag(const UserDefaults& defaults, const QString& key) {
    const QVariant value = defaults.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}
} // namespace

NonFatalRateLimiter::NonFatalRateLimiter(const Clock& clock, int limit, std::chrono::nanoseconds window)
    : clock_(clock), limit_(limit), window_(window) {}

bool NonFatalRateLimiter::allow() {
    const QMutexLocker locker(&mutex_);
    const auto now = clock_.monotonic();
    while (!stamps_.empty() && now - stamps_.front() >= window_)
        stamps_.pop_front();
    if (int(stamps_.size()) >= limit_)
        return false;
    stamps_.push_back(now);
    return true;
}

CrashReporting::CrashReporting(UserDefaults& defaults, LocalDiagnosticsStore& store, const Clock& clock,
                               BundleInfo bundle, std::unique_ptr<CrashReportClient> client)
    : defaults_(defaults), store_(store), clock_(clock), bundle_(std::move(bundle)),
      client_(std::move(client)), limiter_(clock) {}

CrashReporting::~CrashReporting() = default;

QString CrashReporting::dsn() const {
    return BundleInfo::trimmed(bundle_.crashReportingDSN);
}

bool CrashReporting::isEnabled() const {
    return storedFlag(defaults_, enabledKey);
}

bool CrashReporting::isRemoteAllowed() const {
    return !dsn().isEmpty() && (isEnabled() || storedFlag(defaults_, sendOncePendingKey));
}

bool CrashReporting::isRemoteStarted() const {
    return remoteStarted_;
}

QString CrashReporting::releaseName() const {
    return QStringLiteral("tarnwell@") + bundle_.shortVersionOr(QStringLiteral("0")) + QLatin1Char('+') +
           bundle_.buildNumberOr(QStringLiteral("0"));
}

void CrashReporting::start() {
    const bool configured = !dsn().isEmpty();
    const bool enabled = isEnabled();
    store_.log(QStringLiteral("launch env=production remoteConfigured=") + trueOrFalse(configured) +
               QStringLiteral(" enabled=") + trueOrFalse(enabled));
    // Without consent, or without an endpoint (where a pending "Send once" stays stored), only the
    // launch line is written.
    if ((enabled || storedFlag(defaults_, sendOncePendingKey)) && configured) {
        startRemoteIfNeeded();
        if (storedFlag(defaults_, sendOncePendingKey))
            defaults_.setValue(sendOncePendingKey, false);
    }
    // A crash from now on is reported remotely only with consent that is still standing.
    FatalSignalHandler::setSentRemotely(isRemoteAllowed());
}

void CrashReporting::startRemoteIfNeeded() {
    const QMutexLocker locker(&startMutex_);
    if (remoteStarted_ || !client_ || dsn().isEmpty())
        return;
    CrashReportOptions options;
    options.dsn = dsn();
    options.environment = environment;
    options.release = releaseName();
    options.tracesSampleRate = 0;
    options.trackApplicationHangs = false;
    options.beforeSend = &CrashReporting::scrubBeforeSend;
    client_->start(options);
    remoteStarted_ = true;
    store_.log(client_->shortName().toLower() + QStringLiteral("-started env=production"));
}

void CrashReporting::setEnabled(bool enabled) {
    defaults_.setValue(enabledKey, enabled);
    store_.log(QStringLiteral("crashReportingEnabled=") + trueOrFalse(enabled));
    FatalSignalHandler::setSentRemotely(isRemoteAllowed());
    if (enabled)
        start();
}

QString CrashReporting::pendingCrashReportPath() const { return pendingCrashReportPath(store_); }

QString CrashReporting::pendingCrashReportPath(const LocalDiagnosticsStore& store) {
    return QFileInfo(store.diagnosticsDirectory()).absolutePath() +
           QStringLiteral("/CrashReports/pending-crash.json");
}

void CrashReporting::installFatalSignalHandler() {
    FatalSignalHandler::Config config;
    // A marker we could neither read nor set aside is left as it is, also by a crash.
    if (store_.crashMarkerWritable())
        config.crashMarkerPath = store_.crashMarkerPath();
    if (!dsn().isEmpty()) {
        config.pendingReportPath = pendingCrashReportPath();
        QDir().mkpath(QFileInfo(config.pendingReportPath).absolutePath());
    }
    config.appVersion = bundle_.shortVersionOr(QStringLiteral("?"));
    config.build = bundle_.buildNumberOr(QStringLiteral("?"));
    config.release = releaseName();
    config.environment = environment;
    store_.ensureDirectory();
    FatalSignalHandler::install(config);
    FatalSignalHandler::setSentRemotely(isRemoteAllowed());
}

void CrashReporting::breadcrumb(const QString& category, const QString& message) {
    const QString scrubbed = CrashPayloadScrubber::scrub(message);
    store_.log(QStringLiteral("breadcrumb [") + category + QStringLiteral("] ") + scrubbed);
    if (!isRemoteAllowed() || !remoteStarted_)
        return;
    client_->addBreadcrumb({clock_.now(), QStringLiteral("info"), category, scrubbed});
}

void CrashReporting::captureNonFatal(const QString& message, std::source_location location) {
    const QString scrubbed = CrashPayloadScrubber::scrub(message);
    // The file's own name: the build machine's folders say nothing useful and stay out of the log.
    const QString file = QFileInfo(QString::fromUtf8(location.file_name())).fileName();
    store_.log(QStringLiteral("nonfatal ") + file + QLatin1Char(':') + QString::number(location.line()) +
               QLatin1Char(' ') + scrubbed);
    if (!isRemoteAllowed() || !remoteStarted_)
        return;
    if (!limiter_.allow())
        return;
    CrashReportEvent event;
    event.eventID = QUuid::createUuid().toString(QUuid::Id128);
    event.timestamp = clock_.now();
    event.level = QStringLiteral("error");
    event.message = scrubbed;
    event.fingerprint = {QStringLiteral("nonfatal"), scrubbed};
    client_->captureEvent(event);
}

void CrashReporting::triggerTestCrash() {
    const bool sent = isRemoteAllowed() && remoteStarted_;
    store_.writeCrashMarker(QStringLiteral("test-crash-requested"), clock_.now(), sent);
    // This marker stands for the crash; the fatal-signal path must not replace it.
    FatalSignalHandler::markerAlreadyWritten();
    if (!sent) {
        FatalSignalHandler::disarm();
        qFatal("Tarnwell test crash (reporting off — local marker only)");
        std::abort();
    }
    client_->crash();
    std::abort(); // a client that failed to crash still ends the process
}

CrashReportEvent CrashReporting::scrubBeforeSend(CrashReportEvent event) {
    if (event.message)
        event.message = CrashPayloadScrubber::scrub(*event.message);
    for (CrashReportException& exception : event.exceptions)
        if (exception.value)
            exception.value = CrashPayloadScrubber::scrub(*exception.value);
    if (event.contexts)
        event.contexts->remove(QStringLiteral("device"));
    event.user.reset();
    if (event.extra) {
        QVariantMap kept;
        for (auto it = event.extra->cbegin(); it != event.extra->cend(); ++it)
            if (it.value().typeId() == QMetaType::QString)
                kept.insert(it.key(), CrashPayloadScrubber::scrub(it.value().toString()));
        event.extra = kept;
    }
    return event;
}

} // namespace tarnwell
