#pragma once

#include "settings/InstalledApplications.h"
#include "telemetry/BundleInfo.h"
#include "telemetry/privacy/widgets/PrivacySettingsView.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace tarnwell {

class ActivityModel;
class AnalyticsTracking;
class AppNavigation;
class AppPreferences;
class Clock;
class FileRevealing;
class LastUsedStore;
class LaunchAtLogin;
class PlatformLayout;
class UpdaterController;
class UrlOpener;

// The modal choosers the panes open. Empty functions mean the desktop's own (SettingsDialogs::live).
struct SettingsDialogs {
    // Folders to add (several at once), or none when cancelled; the dialog opens at `startFolder`.
    std::function<QStringList(QWidget* parent, const QString& startFolder)> chooseFolders;
    // The identifier of the application to ignore, or none when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QList<InstalledApplication>& applications)>
        chooseApplication;
    // The confirmation of "Delete all history": true for "Delete".
    std::function<bool(QWidget* parent)> confirmDeleteHistory;

    // QFileDialog for folders; the installed-applications list for applications; a message box.
    static SettingsDialogs live();
};

// The build's privacy address (TARNWELL_PRIVACY_URL); none when the build sets none.
std::optional<QUrl> defaultPrivacyAddress();

// What the Settings screen and its panes work with. The application builds one and hands it to the
// screen; every reference must outlive the screen.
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
    // Shows a model folder in the file manager (Storage).
    FileRevealing& revealer;
    // Hands mail links and web pages to the desktop (the feedback form, the privacy policy).
    UrlOpener& urlOpener;
    // The record of when models were last used, which "Delete all history" clears.
    LastUsedStore& lastUsed;
    // The privacy controls' reads and writes, made for a dialog parent (live:
    // PrivacySettingsView::liveServices over the telemetry facades). Privacy & Data also exports
    // through them, and About reads the crash-report consent and endpoint from them.
    std::function<PrivacySettingsView::Services(QWidget* dialogParent)> privacyControls = {};
    // The privacy section of the product's web site; none disables "Open" (About).
    std::optional<QUrl> privacyURL = defaultPrivacyAddress();
    // The version lines of the General and About panes.
    BundleInfo bundle = BundleInfo::fromBuild();
    // The live state, whose measurement of the model folders the Storage pane shows; none lists none.
    ActivityModel* activity = nullptr;
    SettingsDialogs dialogs = SettingsDialogs::live();
};

} // namespace tarnwell
