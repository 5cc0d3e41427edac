#include "settings/SettingsSelection.h"

#include "settings/SettingsPaneCatalogue.h"
#include "telemetry/analytics/Analytics.h"
#include "ui/AppNavigation.h"

namespace tarnwell {

SettingsSelection::SettingsSelection(AppNavigation& navigation, AnalyticsTracking& analytics, QObject* parent)
    : QObject(parent), navigation_(navigation), analytics_(analytics) {
    connect(&navigation_, &AppNavigation::settingsPaneChanged, this, [this](SettingsPane pane) {
        if (onScreen_)
            setSelection(pane);
    });
}

void SettingsSelection::appeared() {
    if (onScreen_)
        return;
    onScreen_ = true;
    setSelection(navigation_.settingsPane());
    reportOpened();
}

void SettingsSelection::disappeared() {
    onScreen_ = false;
}

void SettingsSelection::pick(SettingsPane pane) {
    setSelection(pane);
    if (navigation_.settingsPane() != pane)
        navigation_.setSettingsPane(pane);
}

void SettingsSelection::setSelection(SettingsPane pane) {
    if (pane == selection_)
        return;
    selection_ = pane;
    Q_EMIT selectionChanged(pane);
    if (onScreen_)
        reportOpened();
}

void SettingsSelection::reportOpened() {
    analytics_.track(AnalyticsEvent::settingsPaneOpened(settingsPaneAnalyticsValue(selection_)));
}

} // namespace tarnwell
