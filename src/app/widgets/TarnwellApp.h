#pragma once

#include "app/AppServices.h"
#include "app/widgets/WindowServices.h"
#include "ui/Screen.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;

namespace tarnwell {

class AppearanceController;
class InstalledApplicationSource;
class FileRevealing;
class LaunchAtLogin;
class ModelFolderRoots;
class SystemLog;
class UrlOpener;
class MainWindow;
class ReclaimableTotalSource;
class SharedReclaimPlan;
class RootView;
class RootViewController;
class SidebarModel;
class TrayController;

// The application: the long-lived services, the main window with its root view and, while the desktop
// has a tray and the preference asks for it, the tray icon. Whichever of the window and the tray icon
// comes on screen first wires the services and starts sampling. Without a tray the window is the only
// way in, so closing it quits.
class TarnwellApp : public QObject {
    Q_OBJECT

public:
    explicit TarnwellApp(AppServices::Options options = {});
    ~TarnwellApp() override;

    // Builds the window and the tray icon, shows the window and schedules the move check.
    void start();

    AppServices& services() { return *services_; }
    WindowServices windowServices();
    MainWindow* mainWindow() const { return mainWindow_.get(); }
    RootView* rootView() const { return rootView_; }
    RootViewController* rootController() const { return rootController_.get(); }
    AppearanceController& appearance() const { return *appearance_; }
    bool hasTrayIcon() const;
    TrayController* tray() const { return tray_.get(); }
    QAction* settingsAction() const { return settingsAction_; }

    // Brings the main window back for the user: un-minimized, on the current desktop, raised and focused
    // (bringWindowForward), with the desktop's activation token where the request came with one.
    void showMainWindow(const QByteArray& activationToken = {});
    // "Settings…": selects Settings, then shows and raises the window.
    void openSettings();
    // Shows the window on a screen (Settings remembers the screen being left), as the tray's commands do.
    void openScreen(Screen screen);

private:
    // Builds the tray item, which puts its icon up while the desktop has a tray and the preference asks
    // for it; without a tray the preference is left as it is.
    void buildTray();
    void trayPresenceChanged();
    void applyTaskbarEntry();
    void offerMove();

    std::unique_ptr<AppServices> services_;
    std::unique_ptr<AppearanceController> appearance_;
    std::unique_ptr<SharedReclaimPlan> reclaimPlan_;
    std::unique_ptr<ReclaimableTotalSource> reclaimable_;
    std::unique_ptr<UrlOpener> urlOpener_;
    std::unique_ptr<SystemLog> systemLog_;
    std::unique_ptr<LaunchAtLogin> launchAtLogin_;
    std::unique_ptr<InstalledApplicationSource> installedApplications_;
    std::unique_ptr<ModelFolderRoots> modelFolders_;
    std::unique_ptr<FileRevealing> revealer_;
    std::unique_ptr<RootViewController> rootController_;
    std::unique_ptr<SidebarModel> sidebarModel_;
    std::unique_ptr<MainWindow> mainWindow_;
    RootView* rootView_ = nullptr;
    QAction* settingsAction_ = nullptr;
    std::unique_ptr<TrayController> tray_;
    bool showInDock_ = true;
};

} // namespace tarnwell
