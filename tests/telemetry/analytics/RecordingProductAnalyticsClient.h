#pragma once

#include "telemetry/analytics/ProductAnalyticsClient.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

#include <atomic>

namespace tarnwell::testing {

// Records what the analytics backend asks of its client, in order, as one log of calls.
class RecordingProductAnalyticsClient : public ProductAnalyticsClient {
public:
    struct Capture {
        QString name;
        QVariantMap properties;
    };

    void setup(const ProductAnalyticsConfiguration& configuration) override {
        const QMutexLocker locker(&mutex_);
        configurations_.append(configuration);
        calls_ << QStringLiteral("setup");
    }
    void capture(const QString& event, const QVariantMap& properties) override {
        const QMutexLocker locker(&mutex_);
        captures_.append({event, properties});
        calls_ << QStringLiteral("capture ") + event;
    }
    bool flush(std::chrono::milliseconds wait) override {
        {
            const QMutexLocker locker(&mutex_);
            calls_ << QStringLiteral("flush");
        }
        if (wait.count() > 0 && flushDelay_.count() > 0)
            QThread::msleep(std::min(wait, flushDelay_).count());
        return flushDelay_ <= wait;
    }
    void close() override {
        const QMutexLocker locker(&mutex_);
        calls_ << QStringLiteral("close");
    }

    // A flush that takes this long to deliver.
    void setFlushDelay(std::chrono::milliseconds delay) { flushDelay_ = delay; }

    QStringList calls() const {
        const QMutexLocker locker(&mutex_);
        return calls_;
    }
    QList<Capture> captures() const {
        const QMutexLocker locker(&mutex_);
        return captures_;
    }
    QList<ProductAnalyticsConfiguration> configurations() const {
        const QMutexLocker locker(&mutex_);
        return configurations_;
    }

private:
    mutable QMutex mutex_;
    QStringList calls_;
    QList<Capture> captures_;
    QList<ProductAnalyticsConfiguration> configurations_;
    std::chrono::milliseconds flushDelay_{0};
};

} // namespace tarnwell::testing
