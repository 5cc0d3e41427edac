#pragma once

#include "telemetry/analytics/ProductAnalyticsClient.h"

#include <QThread>

#include <memory>

namespace tarnwell {

class Clock;
class TelemetryTransport;

// A product-analytics client speaking the widely used hosted capture protocol: events are queued and
// sent as JSON batches ("api_key", "batch") by POST to "<host>/batch/", under the caller's anonymous
// identifier and without person profiles. It sends when the queue reaches `flushAt`, every
// `flushInterval`, and when asked; the queue keeps the newest `maxQueueSize` events, a batch holds at
// most `maxBatchSize`, and a batch that fails to send (no answer, 429 or 5xx) stays queued for the next
// attempt. Every event passes the configuration's hook just before it is sent. Its work runs on a
// thread of its own; the transport only reaches https hosts.
class CaptureAnalyticsClient : public ProductAnalyticsClient {
public:
    CaptureAnalyticsClient(std::shared_ptr<TelemetryTransport> transport, const Clock& clock);
    ~CaptureAnalyticsClient() override;

    void setup(const ProductAnalyticsConfiguration& configuration) override;
    void capture(const QString& event, const QVariantMap& properties) override;
    bool flush(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) override;
    void close() override;

    static QString libraryName() { return QStringLiteral("tarnwell-analytics"); }

    class Worker;

private:
    const Clock& clock_;
    QThread thread_;
    Worker* worker_;
};

} // namespace tarnwell
