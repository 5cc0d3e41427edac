#include "settings/MonitoringPaneRules.h"

#include "settings/SettingChangeReporter.h"

#include <algorithm>
#include <cmath>

namespace tarnwell::monitoringpane {

QString samplingIntervalText(qint64 seconds) {
    if (seconds >= 60 && seconds % 60 == 0)
        return QStringLiteral("%1 min").arg(seconds / 60);
    if (seconds >= 60)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 s").arg(seconds);
}

qint64 sliderSeconds(double position) {
    if (!std::isfinite(position))
        return intervalMinimum;
    const double steps = std::round((position - double(intervalMinimum)) / double(intervalStep));
    const double snapped = std::clamp(double(intervalMinimum) + steps * double(intervalStep),
                                      double(intervalMinimum), double(intervalMaximum));
    return std::llround(snapped);
}

QString idleCaption(qint64 minutes) {
    return QStringLiteral("After %1 minutes of no activity.").arg(minutes);
}

void reportInterval(SettingChangeReporter& reporter, AppPreferences& preferences) {
    reporter.report<qint64>(preferenceBinding(preferences, &AppPreferences::samplingIntervalSeconds,
                                              &AppPreferences::setSamplingIntervalSeconds,
                                              &AppPreferences::samplingIntervalSecondsChanged),
                            AnalyticsToken("sampling_interval_seconds"), integerSetting);
}

void reportIdleThreshold(SettingChangeReporter& reporter, AppPreferences& preferences) {
    reporter.report<qint64>(preferenceBinding(preferences, &AppPreferences::idleThresholdMinutes,
                                              &AppPreferences::setIdleThresholdMinutes,
                                              &AppPreferences::idleThresholdMinutesChanged),
                            AnalyticsToken("idle_threshold_minutes"), integerSetting);
}

} // namespace tarnwell::monitoringpane
