#include "settings/MenuBarPaneRules.h"

#include "preferences/AppPreferences.h"
#include "settings/SettingChangeReporter.h"

namespace tarnwell::menubarpane {

QList<std::pair<MenuBarDisplayMode, QString>> displayModeChoices() {
    return {{MenuBarDisplayMode::iconOnly, QStringLiteral("Icon only")},
            {MenuBarDisplayMode::iconAndMemory, QStringLiteral("Icon + memory")},
            {MenuBarDisplayMode::iconAndTopApp, QStringLiteral("Icon + top app")}};
}

int displayModeIndex(MenuBarDisplayMode mode) {
    const auto choices = displayModeChoices();
    for (int i = 0; i < choices.size(); ++i) {
        if (choices[i].first == mode)
            return i;
    }
    return -1;
}

QString rowsText(qint64 rows) {
    return QString::number(rows);
}

void reportValues(SettingChangeReporter& reporter, AppPreferences& preferences) {
    reporter.report<MenuBarDisplayMode>(
        preferenceBinding(preferences, &AppPreferences::menuBarDisplayMode, &AppPreferences::setMenuBarDisplayMode,
                          &AppPreferences::menuBarDisplayModeChanged),
        AnalyticsToken("menu_bar_display_mode"), caseSetting<MenuBarDisplayMode>);
    reporter.report<qint64>(preferenceBinding(preferences, &AppPreferences::menuBarMaxRows,
                                              &AppPreferences::setMenuBarMaxRows,
                                              &AppPreferences::menuBarMaxRowsChanged),
                            AnalyticsToken("menu_bar_max_rows"), integerSetting);
}

} // namespace tarnwell::menubarpane
