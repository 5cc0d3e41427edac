#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace tarnwell {

struct CrashReportBreadcrumb {
    QDateTime timestamp;
    QString level; // "info"
    QString category;
    QString message;
};

struct CrashReportException {
    QString type;
    std::optional<QString> value;
};

// One report as the crash-report client is about to send it. The before-send hook may change the
// message, the exceptions, the context sections, the user and the extra data.
struct CrashReportEvent {
    QString eventID;
    QDateTime timestamp;
    QString level; // "error", "fatal"
    std::optional<QString> message;
    QStringList fingerprint;
    QList<CrashReportException> exceptions;
    std::optional<QMap<QString, QJsonObject>> contexts;
    std::optional<QJsonObject> user;
    std::optional<QVariantMap> extra;
    QList<CrashReportBreadcrumb> breadcrumbs;
    QString release;
    QString environment;
};

using CrashReportBeforeSend = std::function<CrashReportEvent(CrashReportEvent)>;

struct CrashReportOptions {
    QString dsn;
    QString environment;
    QString release;
    double tracesSampleRate = 0;
    bool trackApplicationHangs = false;
    CrashReportBeforeSend beforeSend;
};

// A crash- and error-reporting client. It is started at most once per process, and only with the
// user's consent; every report passes through the before-send hook before it leaves. Callable from any
// thread once started.
class CrashReportClient {
public:
    virtual ~CrashReportClient() = default;
    // Its short name for the log ("<name>-started env=production").
    virtual QString shortName() const = 0;
    virtual void start(const CrashReportOptions& options) = 0;
    virtual void addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) = 0;
    virtual void captureEvent(const CrashReportEvent& event) = 0;
    // Crashes the process the way a real crash would, for testing the whole path.
    [[noreturn]] virtual void crash() = 0;
};

} // namespace tarnwell
