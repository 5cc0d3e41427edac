#include "telemetry/analytics/HostedAnalyticsBackend.h"

#include "telemetry/analytics/AnalyticsPropertyScrubber.h"

#include <QUuid>

namespace tarnwell {

HostedAnalyticsBackend::HostedAnalyticsBackend(QString apiKey, QString host, QString installID,
                                               std::shared_ptr<ProductAnalyticsClient> client)
    : apiKey_(std::move(apiKey)), host_(std::move(host)), installID_(std::move(installID)),
      client_(std::move(client)) {}

bool HostedAnalyticsBackend::isConfigured(const BundleInfo& bundle) {
    return !BundleInfo::trimmed(bundle.analyticsAPIKey).isEmpty();
}

std::unique_ptr<HostedAnalyticsBackend>
HostedAnalyticsBackend::makeFromBundle(const BundleInfo& bundle, const QString& installID,
                                       std::shared_ptr<ProductAnalyticsClient> client) {
    if (!isConfigured(bundle) || !client)
        return nullptr;
    return std::make_unique<HostedAnalyticsBackend>(BundleInfo::trimmed(bundle.analyticsAPIKey),
                                                    BundleInfo::trimmed(bundle.analyticsHost), installID,
                                                    std::move(client));
}

ProductAnalyticsConfiguration HostedAnalyticsBackend::makeConfiguration() const {
    ProductAnalyticsConfiguration configuration;
    configuration.apiKey = apiKey_;
    configuration.host = host_;
    const QUuid id(installID_);
    configuration.anonymousID = id.isNull() ? QString() : installID_;
    configuration.reuseAnonymousID = true;
    configuration.flushAt = 20;
    configuration.flushInterval = std::chrono::seconds(30);
    configuration.maxQueueSize = 1000;
    configuration.maxBatchSize = 50;
    configuration.beforeSend = &HostedAnalyticsBackend::sanitizeOutgoing;
    return configuration;
}

bool HostedAnalyticsBackend::isStarted() const {
    const QMutexLocker locker(&mutex_);
    return isStarted_;
}

void HostedAnalyticsBackend::start() {
    bool wasStarted = false;
    {
        const QMutexLocker locker(&mutex_);
        wasStarted = isStarted_;
        isStarted_ = true;
    }
    if (!wasStarted)
        client_->setup(makeConfiguration());
}

void HostedAnalyticsBackend::capture(const QString& name, const AnalyticsProperties& properties) {
    const AnalyticsProperties scrubbed = AnalyticsPropertyScrubber::scrubProperties(properties);
    QVariantMap plain;
    for (auto it = scrubbed.cbegin(); it != scrubbed.cend(); ++it)
        plain.insert(it.key(),
                     std::visit([](const auto& value) { return QVariant::fromValue(value); }, it.value()));
    plain.insert(QStringLiteral("$ip"), QStringLiteral("0"));
    client_->capture(name, plain);
}

bool HostedAnalyticsBackend::flush(std::chrono::milliseconds wait) {
    if (!isStarted())
        return true;
    return client_->flush(wait);
}

void HostedAnalyticsBackend::shutdown() {
    if (isStarted())
        client_->flush();
    bool wasStarted = false;
    {
        const QMutexLocker locker(&mutex_);
        wasStarted = isStarted_;
        isStarted_ = false;
    }
    if (wasStarted)
        client_->close();
}

const QSet<QString>& HostedAnalyticsBackend::allowedSystemProperties() {
    static const QSet<QString> allowed{QStringLiteral("$lib"),
                                       QStringLiteral("$lib_version"),
                                       QStringLiteral("$os_name"),
                                       QStringLiteral("$os_version"),
                                       QStringLiteral("$process_person_profile"),
                                       QStringLiteral("$ip")};
    return allowed;
}

ProductAnalyticsEvent HostedAnalyticsBackend::sanitizeOutgoing(ProductAnalyticsEvent event) {
    QVariantMap kept;
    for (auto it = event.properties.cbegin(); it != event.properties.cend(); ++it) {
        const QString& key = it.key();
        if (key.startsWith(QLatin1Char('$')) && !allowedSystemProperties().contains(key))
            continue;
        const QVariant& value = it.value();
        switch (value.typeId()) {
        case QMetaType::QString:
            if (const auto safe = AnalyticsPropertyScrubber::scrub(value.toString()))
                kept.insert(key, *safe);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            kept.insert(key, value);
            break;
        default:
            break;
        }
    }
    event.properties = kept;
    return event;
}

} // namespace tarnwell
