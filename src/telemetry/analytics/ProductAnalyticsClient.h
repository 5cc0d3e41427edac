#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>

namespace tarnwell {

// One event as the product-analytics client is about to send it.
struct ProductAnalyticsEvent {
    QString name;
    QVariantMap properties;
    QDateTime timestamp;
    QString uuid;
};

// The client's set-up. Nothing is captured automatically and no person profile is ever made: every
// event is anonymous, under the identifier the caller supplies.
struct ProductAnalyticsConfiguration {
    QString apiKey;
    QString host;
    bool captureApplicationLifecycleEvents = false;
    bool captureScreenViews = false;
    bool capturePushNotifications = false;
    bool captureOpenedPushNotifications = false;
    bool hookSystemClasses = false;
    bool debugLogging = false;
    bool personProfiles = false;
    bool sendDefaultPersonProperties = false;
    bool preloadFeatureFlags = false;
    bool sendFeatureFlagEvents = false;
    // Empty: the client makes one of its own.
    QString anonymousID;
    bool reuseAnonymousID = true;
    int flushAt = 20;
    std::chrono::milliseconds flushInterval{30000};
    int maxQueueSize = 1000;
    int maxBatchSize = 50;
    // Sees every event before it is sent, those the client makes itself included.
    std::function<ProductAnalyticsEvent(ProductAnalyticsEvent)> beforeSend;
};

// A product-analytics client: set up, capture, flush, close. It queues, batches and sends on its own
// thread; none of its operations blocks for the network unless asked to wait.
class ProductAnalyticsClient {
public:
    virtual ~ProductAnalyticsClient() = default;
    virtual void setup(const ProductAnalyticsConfiguration& configuration) = 0;
    virtual void capture(const QString& event, const QVariantMap& properties) = 0;
    // Sends what is queued. With a wait, blocks until that send has ended or the wait has passed, and
    // says whether the queue was delivered.
    virtual bool flush(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) = 0;
    // Flushes and stops; a later setup starts afresh.
    virtual void close() = 0;
};

} // namespace tarnwell
