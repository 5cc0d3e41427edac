#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tarnwell {

// The destinations of the main window, in sidebar order. Each is stored and compared by its raw
// value, the case name.
enum class Screen { activity, applications, models, reclaimSpace, reports, settings };

inline constexpr std::array<Screen, 6> allScreens{Screen::activity, Screen::applications,
                                                  Screen::models,   Screen::reclaimSpace,
                                                  Screen::reports,  Screen::settings};

QString rawValue(Screen screen);
// The screen whose raw value is exactly `raw` (case-sensitive); none for any other text.
std::optional<Screen> screenFromRawValue(QStringView raw);

// What the sidebar and the screen header show.
QString title(Screen screen);
// A symbol name in the system-symbol vocabulary; SymbolImage turns it into an icon.
QString symbol(Screen screen);
// The header's default subtitle; a screen may show its own instead.
QString subtitle(Screen screen);

// The panes of the Settings screen, in order. The Settings screen gives each its title and content.
enum class SettingsPane {
    general,
    monitoring,
    detection,
    alerts,
    menuBar,
    storage,
    privacy,
    advanced,
    about
};

inline constexpr std::array<SettingsPane, 9> allSettingsPanes{
    SettingsPane::general, SettingsPane::monitoring, SettingsPane::detection,
    SettingsPane::alerts,  SettingsPane::menuBar,    SettingsPane::storage,
    SettingsPane::privacy, SettingsPane::advanced,   SettingsPane::about};

QString rawValue(SettingsPane pane);
std::optional<SettingsPane> settingsPaneFromRawValue(QStringView raw);

} // namespace tarnwell
