#pragma once

#include <QString>

namespace tarnwell {

class AppPreferences;
class SettingChangeReporter;

// The rules of the Advanced pane that are not layout. The budget watcher and the battery saver read
// the same preferences on every sample; the pane calls neither.
namespace advancedpane {

inline constexpr qint64 ceilingMinimum = 1;
inline constexpr qint64 ceilingMaximum = 512;

// The ceiling stepper's label: "16 GB".
QString ceilingText(qint64 gigabytes);

// "ram_budget_ceiling_gb" with the stored integer.
void reportCeiling(SettingChangeReporter& reporter, AppPreferences& preferences);

} // namespace advancedpane
} // namespace tarnwell
