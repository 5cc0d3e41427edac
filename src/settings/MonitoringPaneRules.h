#pragma once

#include <QString>

namespace tarnwell {

class AppPreferences;
class SettingChangeReporter;

// The rules of the Monitoring pane that are not layout.
namespace monitoringpane {

inline constexpr qint64 intervalMinimum = 10;
inline constexpr qint64 intervalMaximum = 300;
inline constexpr qint64 intervalStep = 10;
inline constexpr qint64 idleMinimum = 1;
inline constexpr qint64 idleMaximum = 120;

// "10 s", "1 min", "1 min 30 s": the sampling interval as the pane shows it.
QString samplingIntervalText(qint64 seconds);
// The seconds stored for a position of the interval slider: the slider's step nearest to it within
// 10...300, as the whole number nearest to that (a half goes away from zero).
qint64 sliderSeconds(double position);
// The caption of the idle-pause switch: "After 5 minutes of no activity." ("minutes" for every number).
QString idleCaption(qint64 minutes);

// "sampling_interval_seconds", the stored integer, through the pane's reporter.
void reportInterval(SettingChangeReporter& reporter, AppPreferences& preferences);
// "idle_threshold_minutes", the stored integer, through the reporter of the "Idle after" row, so a
// change made while the row is left out (the pause off) is never reported.
void reportIdleThreshold(SettingChangeReporter& reporter, AppPreferences& preferences);

} // namespace monitoringpane
} // namespace tarnwell
