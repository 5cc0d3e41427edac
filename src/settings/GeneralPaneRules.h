#pragma once

#include "distribution/UpdaterController.h"
#include "preferences/PreferenceEnums.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tarnwell {

class AppPreferences;
class LaunchAtLogin;
class SettingChangeReporter;
struct BundleInfo;

// The rules of the General pane that are not layout.
namespace generalpane {

// The choices in the order offered, with their titles.
QList<std::pair<AppearancePreference, QString>> appearanceChoices();
QList<std::pair<UpdateCadence, QString>> cadenceChoices();

// "Version 1.4 (build 212)"; a value the build does not carry is written "—".
QString versionLine(const BundleInfo& bundle);
// The caption under the version line.
QString updateStatusCaption(bool updaterConfigured, UpdatePhase phase, const std::optional<QString>& version);
// The update button's title for each phase.
QString updateButtonTitle(UpdatePhase phase);

// Registers (or removes) the login item after the switch changed. When the system refuses the
// registration, the stored choice goes back to off, so the switch shows what really happens, and the
// result is the short caption to show under it; a refused removal only gives its caption.
std::optional<QString> applyLaunchAtLogin(bool enabled, LaunchAtLogin& launchAtLogin,
                                          AppPreferences& preferences);

// The pane's reports besides its switches: "appearance" and "update_cadence" (each a case name); a
// changed cadence is then applied to the update framework, when the updater has one.
void reportChoices(SettingChangeReporter& reporter, AppPreferences& preferences, UpdaterController& updater);

} // namespace generalpane
} // namespace tarnwell
