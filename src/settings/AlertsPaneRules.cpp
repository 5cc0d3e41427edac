#include "settings/AlertsPaneRules.h"

#include "preferences/AppPreferences.h"
#include "settings/SettingChangeReporter.h"
#include "watchers/AlertController.h"

#include <QDateTime>

#include <algorithm>

namespace tarnwell::alertspane {

namespace {

// The day quiet-hours times are edited on; its date carries no meaning.
const QDate referenceDay{2000, 1, 1};

AnalyticsSettingValue hourSetting(const qint64& minutes) {
    return AnalyticsSettingValue::integer(reportedHour(minutes));
}

} // namespace

QList<qint64> idleMinuteChoices() {
    return {5, 10, 15, 30, 60};
}

QList<std::pair<AlertDelivery, QString>> deliveryChoices() {
    return {{AlertDelivery::notificationCenter, QStringLiteral("Desktop notifications")},
            {AlertDelivery::menuBarBadge, QStringLiteral("Tray badge")},
            {AlertDelivery::both, QStringLiteral("Both")}};
}

QTime timeForMinuteOfDay(qint64 minutes) {
    const qint64 hour = minutes / 60;
    const qint64 minute = minutes % 60;
    if (hour < 0 || hour > 23 || minute < 0)
        return QTime(0, 0);
    return QTime(int(hour), int(minute));
}

qint64 minuteOfDayForTime(QTime time) {
    return minuteOfDay(QDateTime(referenceDay, time));
}

qint64 reportedHour(qint64 minutes) {
    return std::clamp<qint64>(minutes / 60, 0, 23);
}

EnabledState enabledState(bool alertsMasterEnabled, bool memoryGuardEnabled) {
    EnabledState state;
    state.backgroundLoad = alertsMasterEnabled;
    state.idleModel = alertsMasterEnabled;
    state.delivery = alertsMasterEnabled;
    state.quietHoursTimes = alertsMasterEnabled;
    state.guardAlerts = alertsMasterEnabled && memoryGuardEnabled;
    state.guardAutoUnload = memoryGuardEnabled;
    return state;
}

void reportIdleMinutes(SettingChangeReporter& reporter, AppPreferences& preferences) {
    reporter.report<qint64>(preferenceBinding(preferences, &AppPreferences::alertIdleModelMinutes,
                                              &AppPreferences::setAlertIdleModelMinutes,
                                              &AppPreferences::alertIdleModelMinutesChanged),
                            AnalyticsToken("alert_idle_model_minutes"), decimalChoiceSetting);
}

void reportDelivery(SettingChangeReporter& reporter, AppPreferences& preferences) {
    reporter.report<AlertDelivery>(preferenceBinding(preferences, &AppPreferences::alertDelivery,
                                                     &AppPreferences::setAlertDelivery,
                                                     &AppPreferences::alertDeliveryChanged),
                                   AnalyticsToken("alert_delivery"), caseSetting<AlertDelivery>);
}

void reportQuietHoursStart(SettingChangeReporter& reporter, AppPreferences& preferences) {
    reporter.report<qint64>(preferenceBinding(preferences, &AppPreferences::quietHoursStartMinutes,
                                              &AppPreferences::setQuietHoursStartMinutes,
                                              &AppPreferences::quietHoursStartMinutesChanged),
                            AnalyticsToken("quiet_hours_start_hour"), hourSetting);
}

void reportQuietHoursEnd(SettingChangeReporter& reporter, AppPreferences& preferences) {
    reporter.report<qint64>(preferenceBinding(preferences, &AppPreferences::quietHoursEndMinutes,
                                              &AppPreferences::setQuietHoursEndMinutes,
                                              &AppPreferences::quietHoursEndMinutesChanged),
                            AnalyticsToken("quiet_hours_end_hour"), hourSetting);
}

} // namespace tarnwell::alertspane
