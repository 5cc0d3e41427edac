#pragma once

#include "preferences/PreferenceEnums.h"

#include <QList>
#include <QString>
#include <QTime>

#include <utility>

namespace tarnwell {

class AppPreferences;
class SettingChangeReporter;

// The rules of the Alerts pane that are not layout.
namespace alertspane {

// The idle times offered, in minutes.
QList<qint64> idleMinuteChoices();
// The delivery choices in case order, with their titles.
QList<std::pair<AlertDelivery, QString>> deliveryChoices();

// The time of day a stored quiet-hours value shows as: hour = minutes / 60 and minute = minutes % 60
// (truncating); a value that names no time of day (negative, or past 23:59) shows as 00:00 and stays
// stored until the user edits it.
QTime timeForMinuteOfDay(qint64 minutes);
// What an edited time stores: hour × 60 + minute, through the alert controller's own function.
qint64 minuteOfDayForTime(QTime time);
// The hour a quiet-hours change reports: minutes / 60, limited to 0...23.
qint64 reportedHour(qint64 minutes);

// Which controls take input. The master switch, the guard switch and the quiet-hours switch always do.
struct EnabledState {
    bool backgroundLoad = false;  // "An app loads a model on its own"
    bool idleModel = false;       // "A model sits unused in memory" and its minutes
    bool delivery = false;        // "Show alerts as"
    bool quietHoursTimes = false; // "From" and "To"
    bool guardAlerts = false;     // "Alert me on Warning or Critical"
    bool guardAutoUnload = false; // "Auto-unload Ollama models"
    friend bool operator==(const EnabledState&, const EnabledState&) = default;
};
EnabledState enabledState(bool alertsMasterEnabled, bool memoryGuardEnabled);

// Each picker reports through the reporter of the row it sits in, so a change made while its row is
// left out (its switch off) is never reported.
// "alert_idle_model_minutes": the minutes as decimal text.
void reportIdleMinutes(SettingChangeReporter& reporter, AppPreferences& preferences);
// "alert_delivery": the case name.
void reportDelivery(SettingChangeReporter& reporter, AppPreferences& preferences);
// "quiet_hours_start_hour" and "quiet_hours_end_hour": the hour, also when only the minutes moved.
void reportQuietHoursStart(SettingChangeReporter& reporter, AppPreferences& preferences);
void reportQuietHoursEnd(SettingChangeReporter& reporter, AppPreferences& preferences);

} // namespace alertspane
} // namespace tarnwell
