#pragma once

#include "telemetry/crash/CrashReportClient.h"

#include <QMutex>

#include <memory>

namespace tarnwell::testing {

// Records what the crash-reporting facade hands its client. The records outlive the client, so a test
// keeps a handle after giving the client away.
class RecordingCrashReportClient : public CrashReportClient {
public:
    struct Records {
        QMutex mutex;
        int starts = 0;
        CrashReportOptions options;
        QList<CrashReportBreadcrumb> breadcrumbs;
        QList<CrashReportEvent> events;
    };

    RecordingCrashReportClient() : records_(std::make_shared<Records>()) {}
    std::shared_ptr<Records> records() const { return records_; }

    QString shortName() const override { return QStringLiteral("Recording"); }
    void start(const CrashReportOptions& options) override {
        const QMutexLocker locker(&records_->mutex);
        ++records_->starts;
        records_->options = options;
    }
    void addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) override {
        const QMutexLocker locker(&records_->mutex);
        records_->breadcrumbs.append(breadcrumb);
    }
    void captureEvent(const CrashReportEvent& event) override {
        const QMutexLocker locker(&records_->mutex);
        records_->events.append(event);
    }
    [[noreturn]] void crash() override { std::abort(); }

private:
    std::shared_ptr<Records> records_;
};

} // namespace tarnwell::testing
