#pragma once

#include <QStringList>

#include <memory>

namespace tarnwell {
class AnalyticsTracking;
}

namespace tarnwell::testing {

// A usage-event sink that writes each event as "name key=value ..." (keys in order). Kept behind this
// header so a test can use it beside the preference headers.
class RecordingAnalytics {
public:
    RecordingAnalytics();
    ~RecordingAnalytics();
    AnalyticsTracking& tracking();
    QStringList events() const;
    void clear();

private:
    class Sink;
    std::unique_ptr<Sink> sink_;
};

} // namespace tarnwell::testing
