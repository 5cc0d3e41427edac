#pragma once

#include "telemetry/BundleInfo.h"
#include "telemetry/analytics/AnalyticsValue.h"
#include "telemetry/analytics/ProductAnalyticsClient.h"

#include <QMutex>
#include <QSet>

#include <memory>

namespace tarnwell {

// Where the analytics facade's events go. Called on the facade's serial queue.
class AnalyticsBackend {
public:
    virtual ~AnalyticsBackend() = default;
    // Sets the client up unless it is set up already.
    virtual void start() = 0;
    virtual void capture(const QString& name, const AnalyticsProperties& properties) = 0;
    virtual bool flush(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) = 0;
    // Flushes when started, marks not started and closes the client.
    virtual void shutdown() = 0;
};

// The backend over the product-analytics client: a fixed configuration (no automatic captures,
// anonymous identity from the install identifier, the batch policy), scrubbed properties with "$ip"
// "0", and an outgoing-event hook that lets only allow-listed client properties leave.
class HostedAnalyticsBackend : public AnalyticsBackend {
public:
    HostedAnalyticsBackend(QString apiKey, QString host, QString installID,
                           std::shared_ptr<ProductAnalyticsClient> client);

    // None when the build carries no analytics project key (blank counts as none).
    static std::unique_ptr<HostedAnalyticsBackend>
    makeFromBundle(const BundleInfo& bundle, const QString& installID,
                   std::shared_ptr<ProductAnalyticsClient> client);
    static bool isConfigured(const BundleInfo& bundle);

    void start() override;
    void capture(const QString& name, const AnalyticsProperties& properties) override;
    bool flush(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) override;
    void shutdown() override;

    ProductAnalyticsConfiguration makeConfiguration() const;
    bool isStarted() const;

    static const QSet<QString>& allowedSystemProperties();
    static ProductAnalyticsEvent sanitizeOutgoing(ProductAnalyticsEvent event);

private:
    QString apiKey_;
    QString host_;
    QString installID_;
    std::shared_ptr<ProductAnalyticsClient> client_;
    mutable QMutex mutex_;
    bool isStarted_ = false;
};

} // namespace tarnwell
