#include "telemetry/crash/EnvelopeCrashReportClient.h"

#include "platform/Clock.h"
#include "telemetry/TelemetryTransport.h"
#include "telemetry/crash/FatalSignalHandler.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUuid>

namespace tarnwell {

namespace {

QString isoDate(const QDateTime& date) {
    return date.toUTC().toString(Qt::ISODateWithMs);
}

QString newEventID() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

EnvelopeCrashReportClient::EnvelopeCrashReportClient(std::shared_ptr<TelemetryTransport> transport,
                                                     const Clock& clock, QString pendingReportPath)
    : transport_(std::move(transport)), clock_(clock), pendingReportPath_(std::move(pendingReportPath)) {}

EnvelopeCrashReportClient::~EnvelopeCrashReportClient() {
    queue_.drain();
}

EnvelopeCrashReportClient::Endpoint EnvelopeCrashReportClient::parseDsn(const QString& dsn) {
    const QUrl url(dsn.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.userName().isEmpty() || url.host().isEmpty())
        return {};
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString project = path.mid(slash + 1);
    if (project.isEmpty())
        return {};
    QUrl envelopeUrl;
    envelopeUrl.setScheme(url.scheme());
    envelopeUrl.setHost(url.host());
    envelopeUrl.setPort(url.port());
    envelopeUrl.setPath(path.left(slash) + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    if (!TelemetryTransport::isAllowedDestination(envelopeUrl))
        return {};
    return {envelopeUrl, url.userName()};
}

QByteArray EnvelopeCrashReportClient::envelope(const CrashReportEvent& event) {
    QJsonObject payload{{QStringLiteral("event_id"), event.eventID},
                        {QStringLiteral("timestamp"), isoDate(event.timestamp)},
                        {QStringLiteral("platform"), QStringLiteral("native")},
                        {QStringLiteral("level"), event.level},
                        {QStringLiteral("logger"), QStringLiteral("tarnwell")},
                        {QStringLiteral("release"), event.release},
                        {QStringLiteral("environment"), event.environment}};
    if (event.message)
        payload.insert(QStringLiteral("message"), QJsonObject{{QStringLiteral("formatted"), *event.message}});
    if (!event.fingerprint.isEmpty())
        payload.insert(QStringLiteral("fingerprint"), QJsonArray::fromStringList(event.fingerprint));
    if (!event.exceptions.isEmpty()) {
        QJsonArray values;
        for (const CrashReportException& exception : event.exceptions) {
            QJsonObject value{{QStringLiteral("type"), exception.type}};
            if (exception.value)
                value.insert(QStringLiteral("value"), *exception.value);
            values.append(value);
        }
        payload.insert(QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), values}});
    }
    if (event.contexts) {
        QJsonObject contexts;
        for (auto it = event.contexts->cbegin(); it != event.contexts->cend(); ++it)
            contexts.insert(it.key(), it.value());
        payload.insert(QStringLiteral("contexts"), contexts);
    }
    if (event.user)
        payload.insert(QStringLiteral("user"), *event.user);
    if (event.extra)
        payload.insert(QStringLiteral("extra"), QJsonObject::fromVariantMap(*event.extra));
    if (!event.breadcrumbs.isEmpty()) {
        QJsonArray values;
        for (const CrashReportBreadcrumb& breadcrumb : event.breadcrumbs)
            values.append(QJsonObject{{QStringLiteral("timestamp"), isoDate(breadcrumb.timestamp)},
                                      {QStringLiteral("level"), breadcrumb.level},
                                      {QStringLiteral("category"), breadcrumb.category},
                                      {QStringLiteral("message"), breadcrumb.message}});
        payload.insert(QStringLiteral("breadcrumbs"), QJsonObject{{QStringLiteral("values"), values}});
    }
    const QByteArray body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    const QByteArray header =
        QJsonDocument(QJsonObject{{QStringLiteral("event_id"), event.eventID},
                                  {QStringLiteral("sent_at"), isoDate(QDateTime::currentDateTimeUtc())}})
            .toJson(QJsonDocument::Compact);
    const QByteArray itemHeader =
        QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("event")},
                                  {QStringLiteral("length"), qint64(body.size())},
                                  {QStringLiteral("content_type"), QStringLiteral("application/json")}})
            .toJson(QJsonDocument::Compact);
    return header + '\n' + itemHeader + '\n' + body + '\n';
}

void EnvelopeCrashReportClient::start(const CrashReportOptions& options) {
    {
        const QMutexLocker locker(&mutex_);
        if (started_)
            return;
        started_ = true;
        options_ = options;
        endpoint_ = parseDsn(options.dsn);
    }
    queue_.submit([this] { sendPendingReport(); });
}

void EnvelopeCrashReportClient::addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) {
    const QMutexLocker locker(&mutex_);
    breadcrumbs_.append(breadcrumb);
    while (breadcrumbs_.size() > maxBreadcrumbs)
        breadcrumbs_.removeFirst();
}

void EnvelopeCrashReportClient::captureEvent(const CrashReportEvent& event) {
    CrashReportEvent filled = event;
    {
        const QMutexLocker locker(&mutex_);
        if (!started_)
            return;
        filled.breadcrumbs = breadcrumbs_;
    }
    queue_.submit([this, filled] { send(filled); });
}

void EnvelopeCrashReportClient::crash() {
    FatalSignalHandler::crashForTesting();
}

void EnvelopeCrashReportClient::drain() {
    queue_.drain();
}

// True when the service took the report or refused it for good (so sending it again is pointless).
bool EnvelopeCrashReportClient::send(CrashReportEvent event) {
    CrashReportOptions options;
    Endpoint endpoint;
    {
        const QMutexLocker locker(&mutex_);
        options = options_;
        endpoint = endpoint_;
    }
    if (endpoint.envelopeUrl.isEmpty())
        return false;
    if (event.eventID.isEmpty())
        event.eventID = newEventID();
    if (!event.timestamp.isValid())
        event.timestamp = clock_.now();
    if (event.release.isEmpty())
        event.release = options.release;
    if (event.environment.isEmpty())
        event.environment = options.environment;
    if (!event.contexts)
        event.contexts = QMap<QString, QJsonObject>{};
    event.contexts->insert(QStringLiteral("os"),
                           QJsonObject{{QStringLiteral("name"), QStringLiteral("Linux")},
                                       {QStringLiteral("version"), QSysInfo::productVersion()}});
    event.contexts->insert(QStringLiteral("device"),
                           QJsonObject{{QStringLiteral("arch"), QSysInfo::currentCpuArchitecture()},
                                       {QStringLiteral("name"), QSysInfo::machineHostName()}});
    if (options.beforeSend)
        event = options.beforeSend(std::move(event));

    HttpRequest request;
    request.method = "POST";
    request.url = endpoint.envelopeUrl;
    request.timeout = std::chrono::seconds(15);
    request.maxBodyBytes = 64 * 1024;
    request.headers = {
        {"Content-Type", "application/x-sentry-envelope"},
        {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=tarnwell-crash/" TARNWELL_VERSION
                          ", sentry_key=" +
                              endpoint.publicKey.toUtf8()}};
    request.body = envelope(event);
    const auto response = transport_->send(request);
    return response && response->status != 429 && response->status < 500;
}

void EnvelopeCrashReportClient::sendPendingReport() {
    if (pendingReportPath_.isEmpty() || !QFile::exists(pendingReportPath_))
        return;
    QFile file(pendingReportPath_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    if (report.isEmpty()) {
        QFile::remove(pendingReportPath_);
        return;
    }
    CrashReportEvent event;
    event.eventID = newEventID();
    event.timestamp =
        QDateTime::fromString(report.value(QStringLiteral("date")).toString(), Qt::ISODateWithMs);
    event.level = QStringLiteral("fatal");
    const QString signalName = report.value(QStringLiteral("signalName")).toString();
    event.message = QStringLiteral("Fatal signal ") + signalName;
    event.exceptions = {{signalName, QStringLiteral("The process ended on signal %1.")
                                         .arg(report.value(QStringLiteral("signal")).toInt())}};
    event.fingerprint = {QStringLiteral("fatal-signal"), signalName};
    // The report names the release that crashed, which may be older than this one.
    event.release = report.value(QStringLiteral("release")).toString();
    event.environment = report.value(QStringLiteral("environment")).toString();
    if (send(event))
        QFile::remove(pendingReportPath_);
}

} // namespace tarnwell
