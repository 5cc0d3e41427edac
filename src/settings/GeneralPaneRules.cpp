#include "settings/GeneralPaneRules.h"

#include "preferences/AppPreferences.h"
#include "preferences/LaunchAtLogin.h"
#include "settings/SettingChangeReporter.h"
#include "telemetry/BundleInfo.h"

namespace tarnwell::generalpane {

QList<std::pair<AppearancePreference, QString>> appearanceChoices() {
    return {{AppearancePreference::system, QStringLiteral("System")},
            {AppearancePreference::light, QStringLiteral("Light")},
            {AppearancePreference::dark, QStringLiteral("Dark")}};
}

QList<std::pair<UpdateCadence, QString>> cadenceChoices() {
    return {{UpdateCadence::automatic, QStringLiteral("Automatically")},
            {UpdateCadence::weekly, QStringLiteral("Weekly")},
            {UpdateCadence::never, QStringLiteral("Never")}};
}

QString versionLine(const BundleInfo& bundle) {
    const QString missing = QStringLiteral("—");
    return QStringLiteral("Version %1 (build %2)")
        .arg(bundle.shortVersion.value_or(missing), bundle.buildNumber.value_or(missing));
}

QString updateStatusCaption(bool updaterConfigured, UpdatePhase phase, const std::optional<QString>& version) {
    if (!updaterConfigured)
        return QStringLiteral("Updates aren't configured in this build yet.");
    return UpdaterController::statusText(phase, version);
}

QString updateButtonTitle(UpdatePhase phase) {
    switch (phase) {
    case UpdatePhase::none:
        return QStringLiteral("Check for updates…");
    case UpdatePhase::available:
        return QStringLiteral("Download update");
    case UpdatePhase::readyToInstall:
        return QStringLiteral("Restart to update");
    }
    Q_UNREACHABLE();
}

std::optional<QString> applyLaunchAtLogin(bool enabled, LaunchAtLogin& launchAtLogin,
                                          AppPreferences& preferences) {
    if (launchAtLogin.setLaunchAtLogin(enabled))
        return std::nullopt;
    if (!enabled)
        return QStringLiteral("Couldn't remove Tarnwell from the login items.");
    preferences.setLaunchAtLogin(false);
    return QStringLiteral("Couldn't register Tarnwell to launch at login.");
}

void reportChoices(SettingChangeReporter& reporter, AppPreferences& preferences, UpdaterController& updater) {
    reporter.report<AppearancePreference>(
        preferenceBinding(preferences, &AppPreferences::appearance, &AppPreferences::setAppearance,
                          &AppPreferences::appearanceChanged),
        AnalyticsToken("appearance"), caseSetting<AppearancePreference>);
    reporter.report<UpdateCadence>(
        preferenceBinding(preferences, &AppPreferences::updateCadence, &AppPreferences::setUpdateCadence,
                          &AppPreferences::updateCadenceChanged),
        AnalyticsToken("update_cadence"), caseSetting<UpdateCadence>, [&updater](const UpdateCadence& cadence) {
            if (UpdateFramework* framework = updater.controller())
                UpdaterController::applyCadence(cadence, *framework);
        });
}

} // namespace tarnwell::generalpane
