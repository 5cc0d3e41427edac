#include "settings/SettingChangeReporter.h"

#include "telemetry/analytics/Analytics.h"

#include <QEvent>

namespace tarnwell {

SettingChangeReporter::SettingChangeReporter(QObject* view, AnalyticsTracking& analytics)
    : QObject(view), analytics_(analytics) {
    view->installEventFilter(this);
}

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

bool SettingChangeReporter::eventFilter(QObject* watched, QEvent* event) {
    // A minimised window's views stay where they are; only showing and hiding the view itself counts.
    if (watched == parent() && !event->spontaneous()) {
        if (event->type() == QEvent::Show)
            appeared();
        else if (event->type() == QEvent::Hide)
            disappeared();
    }
    return QObject::eventFilter(watched, event);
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
