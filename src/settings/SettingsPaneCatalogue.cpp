#include "settings/SettingsPaneCatalogue.h"

namespace tarnwell {

namespace {

struct PaneEntry {
    const char* title;
    const char* symbol;
    const char* analyticsValue;
};

PaneEntry entryOf(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::general:
        return {"General", "gearshape", "general"};
    case SettingsPane::monitoring:
        return {"Monitoring", "waveform.path.ecg", "monitoring"};
    case SettingsPane::detection:
        return {"Detection", "dot.radiowaves.left.and.right", "detection"};
    case SettingsPane::alerts:
        return {"Alerts", "bell", "alerts"};
    case SettingsPane::menuBar:
        // The pane shapes the status item, which on the desktop sits in the tray.
        return {"Tray", "menubar.rectangle", "menu_bar"};
    case SettingsPane::storage:
        return {"Storage", "internaldrive", "storage"};
    case SettingsPane::privacy:
        return {"Privacy & Data", "hand.raised", "privacy"};
    case SettingsPane::advanced:
        return {"Advanced", "slider.horizontal.3", "advanced"};
    case SettingsPane::about:
        return {"About", "info.circle", "about"};
    }
    Q_UNREACHABLE();
}

} // namespace

QString settingsPaneTitle(SettingsPane pane) {
    return QString::fromUtf8(entryOf(pane).title);
}

QString settingsPaneSymbol(SettingsPane pane) {
    return QString::fromLatin1(entryOf(pane).symbol);
}

bool settingsPaneShowsAppMark(SettingsPane pane) { return pane == SettingsPane::about; }

AnalyticsToken settingsPaneAnalyticsValue(SettingsPane pane) {
    return AnalyticsToken(entryOf(pane).analyticsValue);
}

} // namespace tarnwell
