#pragma once

#include "platform/Async.h"
#include "telemetry/crash/CrashReportClient.h"

#include <QMutex>
#include <QUrl>

#include <memory>

namespace tarnwell {

class Clock;
class TelemetryTransport;

// A crash-report client speaking the widely used DSN/envelope protocol: the endpoint
// "<scheme>://<public key>@<host>/<project>" gives "<scheme>://<host>/api/<project>/envelope/", and each
// report is one envelope holding one event (level, message, fingerprint, exceptions, contexts,
// breadcrumbs, release, environment). Every report passes the before-send hook first. At start it also
// sends the report that the fatal-signal handler left from an earlier crash, and removes it once
// delivered (or refused). Sending runs on a queue of its own; the transport only reaches https hosts.
class EnvelopeCrashReportClient : public CrashReportClient {
public:
    static constexpr int maxBreadcrumbs = 100;

    EnvelopeCrashReportClient(std::shared_ptr<TelemetryTransport> transport, const Clock& clock,
                              QString pendingReportPath);
    ~EnvelopeCrashReportClient() override;

    QString shortName() const override { return QStringLiteral("CrashReporter"); }
    void start(const CrashReportOptions& options) override;
    void addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) override;
    void captureEvent(const CrashReportEvent& event) override;
    [[noreturn]] void crash() override;

    // Blocks until every queued report has been handled.
    void drain();

    // The envelope address and the public key of a DSN; an empty address when it is not usable.
    struct Endpoint {
        QUrl envelopeUrl;
        QString publicKey;
    };
    static Endpoint parseDsn(const QString& dsn);
    static QByteArray envelope(const CrashReportEvent& event);

private:
    bool send(CrashReportEvent event);
    void sendPendingReport();

    std::shared_ptr<TelemetryTransport> transport_;
    const Clock& clock_;
    QString pendingReportPath_;
    mutable QMutex mutex_;
    bool started_ = false;
    CrashReportOptions options_;
    Endpoint endpoint_;
    QList<CrashReportBreadcrumb> breadcrumbs_;
    SerialQueue queue_{QStringLiteral("crash-report-client")};
};

} // namespace tarnwell
