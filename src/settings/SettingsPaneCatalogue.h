#pragma once

#include "telemetry/analytics/AnalyticsTokens.h"
#include "ui/Screen.h"

#include <QString>

namespace tarnwell {

// What the Settings sidebar shows for each pane and how analytics names it. The panes, their order and
// raw values are `SettingsPane` (ui/Screen.h), which the navigation state holds.

// The sidebar title, also the pane's own heading.
QString settingsPaneTitle(SettingsPane pane);
// A name in the system-symbol vocabulary (SymbolImage draws it).
QString settingsPaneSymbol(SettingsPane pane);
// Whether the sidebar row shows the application's own mark, tinted as a symbol, in place of the symbol:
// About is the application's own pane, and the themes draw its information symbol as a light bulb.
bool settingsPaneShowsAppMark(SettingsPane pane);
// The pane as "settings_pane_opened" sends it: snake_case, which differs from the raw value only for
// the tray pane ("menu_bar").
AnalyticsToken settingsPaneAnalyticsValue(SettingsPane pane);

} // namespace tarnwell
