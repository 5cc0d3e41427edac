#include "RecordingAnalytics.h"

#include "telemetry/analytics/Analytics.h"

#include <QMutex>

namespace tarnwell::testing {

class RecordingAnalytics::Sink : public AnalyticsTracking {
public:
    void track(const AnalyticsEvent& event) override {
        QString line = event.name();
        const AnalyticsProperties properties = event.properties();
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            line += QLatin1Char(' ') + it.key() + QLatin1Char('=');
            std::visit(
                [&line](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, QString>)
                        line += value;
                    else if constexpr (std::is_same_v<T, bool>)
                        line += value ? QStringLiteral("true") : QStringLiteral("false");
                    else
                        line += QString::number(value);
                },
                it.value());
        }
        const QMutexLocker lock(&mutex);
        events.append(line);
    }
    mutable QMutex mutex;
    QStringList events;
};

RecordingAnalytics::RecordingAnalytics() : sink_(std::make_unique<Sink>()) {}
RecordingAnalytics::~RecordingAnalytics() = default;
AnalyticsTracking& RecordingAnalytics::tracking() {
    return *sink_;
}
QStringList RecordingAnalytics::events() const {
    const QMutexLocker lock(&sink_->mutex);
    return sink_->events;
}
void RecordingAnalytics::clear() {
    const QMutexLocker lock(&sink_->mutex);
    sink_->events.clear();
}

} // namespace tarnwell::testing
