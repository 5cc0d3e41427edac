#pragma once

#include "preferences/PreferenceEnums.h"

#include <QList>
#include <QString>

#include <utility>

namespace tarnwell {

class AppPreferences;
class SettingChangeReporter;

// The rules of the tray pane that are not layout. The tray icon and its popover read the same
// preferences and follow every change at once; the pane only stores them.
namespace menubarpane {

inline constexpr qint64 rowsMinimum = 3;
inline constexpr qint64 rowsMaximum = 20;

// The display modes offered, in order, with their titles. The graph mode is not offered.
QList<std::pair<MenuBarDisplayMode, QString>> displayModeChoices();
// The picker's entry for a stored mode; -1 for a mode that is not offered.
int displayModeIndex(MenuBarDisplayMode mode);
// The rows stepper's label: the plain number.
QString rowsText(qint64 rows);

// "menu_bar_display_mode" (the case name) and "menu_bar_max_rows" (the integer).
void reportValues(SettingChangeReporter& reporter, AppPreferences& preferences);

} // namespace menubarpane
} // namespace tarnwell
