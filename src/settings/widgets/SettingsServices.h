#pragma once

#include "settings/InstalledApplications.h"
#include "telemetry/BundleInfo.h"

#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace tarnwell {

class AnalyticsTracking;
class AppNavigation;
class AppPreferences;
class Clock;
class LaunchAtLogin;
class PlatformLayout;
class UpdaterController;

// The modal choosers the panes open. Empty functions mean the desktop's own (SettingsDialogs::live).
struct SettingsDialogs {
    // Folders to add (several at once), or none when cancelled.
    std::function<QStringList(QWidget* parent)> chooseFolders;
    // The identifier of the application to ignore, or none when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QList<InstalledApplication>& applications)>
        chooseApplication;

    // QFileDialog for folders; the installed-applications list for applications.
    static SettingsDialogs live();
};

// What the Settings screen and its panes work with. The application builds one and hands it to the
// screen; every reference must outlive the screen. The panes still to come add their services here.
struct SettingsServices {
    AppPreferences& preferences;
    AppNavigation& navigation;
    UpdaterController& updater;
    AnalyticsTracking& analytics;
    const Clock& clock;
    LaunchAtLogin& launchAtLogin;
    // What "Choose app…" offers (live: DesktopEntryApplications over the desktop entry folders).
    const InstalledApplicationSource& installedApplications;
    // The home folder, written "~" in listed paths.
    const PlatformLayout& layout;
    // The version line of the General pane.
    BundleInfo bundle = BundleInfo::fromBuild();
    SettingsDialogs dialogs = SettingsDialogs::live();
};

} // namespace tarnwell
