#include "settings/SettingChangeReporter.h"

#include "telemetry/analytics/Analytics.h"

namespace tarnwell {

SettingChangeReporter::SettingChangeReporter(QObject* view, AnalyticsTracking& analytics)
    : ShowHideWatcher(view), analytics_(analytics) {}

void SettingChangeReporter::appeared() {
    if (onScreen_)
        return;
    for (const auto& takeBaseline : std::as_const(baselines_))
        takeBaseline();
    onScreen_ = true;
}

void SettingChangeReporter::disappeared() {
    onScreen_ = false;
}

void SettingChangeReporter::send(const AnalyticsToken& key, const AnalyticsSettingValue& value) {
    analytics_.track(AnalyticsEvent::settingChanged(key, value));
}

AnalyticsSettingValue booleanSetting(const bool& value) {
    return AnalyticsSettingValue::boolean(value);
}

AnalyticsSettingValue integerSetting(const qint64& value) {
    return AnalyticsSettingValue::integer(value);
}

AnalyticsSettingValue decimalChoiceSetting(const qint64& value) {
    return AnalyticsSettingValue::choice(QString::number(value));
}

} // namespace tarnwell
