/*
 * Owns the application's long-lived objects and connects them. Construction creates the services
 * and helpers; start then builds the window, its controller and sidebar model, the root view and
 * finally the tray, and must run before the window is used. From then on signals drive the work:
 * showing the window wires the services, hiding it releases memory, and a change in the tray
 * icon's presence decides whether closing the window quits. The tray, the settings shortcut and
 * activation requests all lead to showMainWindow.
 */
#include "app/widgets/TarnwellApp.h"

#include "app/LiveEngine.h"
#include "app/ReclaimableTotal.h"
#include "app/RootViewController.h"
#include "app/ShellRules.h"
#include "app/SidebarModel.h"
#include "app/tray/widgets/TrayController.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/RootView.h"
#include "app/widgets/linux/TaskbarEntry.h"
#include "app/widgets/linux/WindowActivation.h"
#include "detection/InstalledAppIndex.h"
#include "distribution/AppMover.h"
#include "distribution/widgets/AppMoverDialogs.h"
#include "monitoring/ActivityModel.h"
#include "onboarding/widgets/OnboardingView.h"
#include "platform/FreedMemory.h"
#include "platform/PlatformLayout.h"
#include "platform/linux/LiveFileRevealer.h"
#include "preferences/AppPreferences.h"
#include "preferences/LaunchAtLogin.h"
#include "preferences/linux/LiveSystemLog.h"
#include "settings/InstalledApplications.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/privacy/widgets/DesktopUrlOpener.h"
#include "ui/AppNavigation.h"
#include "ui/AppearanceController.h"
#include "ui/linux/LivePortalDesktopAppearance.h"
#include "ui/widgets/BrandIcon.h"
#include "ui/widgets/PaletteScope.h"
#include "watchers/SampleIngestionCoordinator.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

namespace tarnwell {

// Members are initialized in the order the header declares them, and this list depends on it:
// services_ comes first because several others read its layout or defaults, and systemLog_
// precedes launchAtLogin_, which is given a reference to it.
TarnwellApp::TarnwellApp(AppServices::Options options)
    : services_(std::make_unique<AppServices>(std::move(options))),
      appearance_(std::make_unique<AppearanceController>(new LivePortalDesktopAppearance())),
      urlOpener_(std::make_unique<DesktopUrlOpener>()),
      systemLog_(std::make_unique<LiveSystemLog>()),
      launchAtLogin_(std::make_unique<LaunchAtLogin>(
          services_->layout(),
          AppMover::launchPath(QProcessEnvironment::systemEnvironment(), QCoreApplication::applicationFilePath()),
          *systemLog_)),
      installedApplications_(std::make_unique<DesktopEntryApplications>(
          InstalledAppIndex::desktopEntryFolders(services_->layout()), KnownAppRegistry::load())),
      modelFolders_(std::make_unique<LiveModelFolderRoots>(services_->defaults(),
                                                           services_->layout().homeDirectory())),
      revealer_(std::make_unique<LiveFileRevealer>()) {
    // Hands on the activation token that came with the request, so the window can be brought
    // forward with it.
    services_->setActivateApplication([this](const QByteArray& token) { showMainWindow(token); });
}

TarnwellApp::~TarnwellApp() {
    // The window's views read the services; they go first.
    tray_.reset();
    // Deletes the root view and the settings action too, as both are children of the window. The
    // controller and the sidebar model the view refers to are still alive here; they go with the
    // remaining members after this body.
    mainWindow_.reset();
}

// Can be called repeatedly: the plan and the total are made on the first call and shared by all
// later ones.
WindowServices TarnwellApp::windowServices() {
    AppServices& s = *services_;
    // One plan per sample for the Reclaim Space screen and the sidebar, made over the live state once the
    // window needs it.
    if (!reclaimPlan_) {
        reclaimPlan_ = std::make_unique<SharedReclaimPlan>(s.activity(), s.clock(), s.defaults());
        // Built on the plan, so it must be made after it. The header declares the plan first, so
        // it is also destroyed last.
        reclaimable_ = std::make_unique<PlannerReclaimableTotal>(*reclaimPlan_);
    }
    // The values are matched by position, so a new service has to be inserted at the same place
    // here as in WindowServices.
    return WindowServices{s.activity(),
                          s.preferences(),
                          s.navigation(),
                          s.badges(),
                          s.updater(),
                          s.ingestion(),
                          s.actionService(),
                          s.ingestion().memoryGuard(),
                          s.ingestion().budget(),
                          s.analytics(),
                          s.clock(),
                          s.defaults(),
                          s.layout(),
                          s.diagnostics(),
                          s.crashReporting(),
                          s.lastUsed(),
                          s.memoryHistory(),
                          s.systemMemory(),
                          *appearance_,
                          *reclaimable_,
                          *reclaimPlan_,
                          s.power(),
                          *urlOpener_,
                          *launchAtLogin_,
                          *installedApplications_,
                          *revealer_};
}

void TarnwellApp::start() {
    AppServices& s = *services_;
    AppPreferences& prefs = s.preferences();
    // Kept as a copy for applyTaskbarEntry, which runs later; the controller's
    // taskbarEntryRequested signal updates it.
    showInDock_ = prefs.showInDock();
    mainWindow_ = std::make_unique<MainWindow>();
    mainWindow_->setWindowIcon(QIcon(BrandIcon::pixmap(64, std::nullopt, 2)));
    followAppearance(mainWindow_.get(), *appearance_);
    // Applied before any view exists, so the content is built in the chosen appearance from the
    // start.
    appearance_->setAppearanceOverride(shell::appearanceOverride(prefs.appearance()));

    // This call also creates reclaimPlan_, which the hidden handler below uses without a check.
    const WindowServices window = windowServices();
    rootController_ = std::make_unique<RootViewController>(RootViewController::Services{
        window.activity, prefs, s.navigation(), s.defaults(), window.budget, window.memoryGuard,
        s.crashReporting(), s.postCrashPrompt()});
    sidebarModel_ = std::make_unique<SidebarModel>(SidebarModel::Services{
        window.activity, s.updater(), s.navigation(), s.systemMemory(), window.reclaimable});
    // The window owns the view, so the member is a plain pointer. It takes the controller and the
    // model by reference, which is why both are made first.
    rootView_ = new RootView(window, *rootController_, *sidebarModel_, mainWindow_.get());
    // The services are gathered when the factory runs, not now. The view gets the caller's parent,
    // which then owns it.
    rootView_->setOnboardingFactory([this](std::function<void()> onComplete, QWidget* parent) -> QWidget* {
        AppServices& services = *services_;
        const OnboardingServices onboarding{services.activity(), services.preferences(), services.analytics(),
                                            services.clock(),    *launchAtLogin_,        *urlOpener_,
                                            *modelFolders_,      services.layout()};
        return new OnboardingView(onboarding, std::move(onComplete), parent);
    });
    mainWindow_->setCentralWidget(rootView_);

    connect(rootController_.get(), &RootViewController::appearanceRequested, this,
            [this](AppearancePreference preference) {
                appearance_->setAppearanceOverride(shell::appearanceOverride(preference));
            });
    connect(rootController_.get(), &RootViewController::taskbarEntryRequested, this, [this](bool showInDock) {
        showInDock_ = showInDock;
        applyTaskbarEntry();
    });
    // The window content coming on screen wires the services, then counts the window as a consumer.
    connect(mainWindow_.get(), &MainWindow::shown, this, [this] {
        // The tray has a callback to the same function, so whichever comes on screen first does
        // the wiring. It runs before handleAppear so that the controller finds the services wired.
        services_->wireServices();
        rootController_->handleAppear();
    });
    // Connected before the handler below, and Qt calls slots in the order of connection, so the
    // controller has handled the disappearance before the plan is let go.
    connect(mainWindow_.get(), &MainWindow::hidden, rootController_.get(), &RootViewController::handleDisappear);
    // Closed on another screen, nothing shows the reclaim plan until the window opens again; the Reclaim
    // Space screen keeps its plan, so it shows at once when the window comes back on it.
    // The screens let go of their rows as the window closes, which leaves many pages free.
    connect(mainWindow_.get(), &MainWindow::hidden, this, [this] {
        if (services_->navigation().selection() != Screen::reclaimSpace)
            reclaimPlan_->letGoOfPlan();
        // Comes last so that the memory of the plan, when it was dropped, is already free.
        noteLargeRelease(LargeRelease::atOnce);
    });

    settingsAction_ = new QAction(QStringLiteral("Settings…"), mainWindow_.get());
    settingsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Makes the shortcut work from any window of the application, not just the main one. The
    // action still has to be added to a widget, as done below, to be active.
    settingsAction_->setShortcutContext(Qt::ApplicationShortcut);
    connect(settingsAction_, &QAction::triggered, this, &TarnwellApp::openSettings);
    mainWindow_->addAction(settingsAction_);

    // Comes before the window is shown, so the rule for quitting on close is settled by the time
    // the user can close it.
    buildTray();
    showMainWindow();
    // Once launching has finished: the offer to move a downloaded AppImage into ~/Applications.
    QTimer::singleShot(0, this, &TarnwellApp::offerMove);
}

void TarnwellApp::buildTray() {
    AppServices& s = *services_;
    // The controller follows "show in tray" and the tray's presence itself; the application only
    // learns whether the icon is there, since that decides how the window can be closed.
    tray_ = std::make_unique<TrayController>(
        TrayController::Services{s.activity(), s.badges(), s.preferences(), s.navigation(), s.actionService(),
                                 s.updater(), s.analytics(), appearance_.get()},
        TrayController::Callbacks{[this] { showMainWindow(); }, [] { QCoreApplication::quit(); },
                                  [this] { services_->wireServices(); }, {}});
    connect(tray_.get(), &TrayController::iconShownChanged, this, &TarnwellApp::trayPresenceChanged);
    // Called once by hand, because anything the controller signalled while being constructed came
    // before the connection.
    trayPresenceChanged();
}

// False until buildTray has made the controller, so callers need no check of their own.
bool TarnwellApp::hasTrayIcon() const {
    return tray_ && tray_->isIconShown();
}

// The icon's presence affects two things: whether closing the last window quits, and whether the
// window keeps its taskbar entry.
void TarnwellApp::trayPresenceChanged() {
    QApplication::setQuitOnLastWindowClosed(shell::quitsWhenWindowCloses(hasTrayIcon()));
    applyTaskbarEntry();
}

void TarnwellApp::applyTaskbarEntry() {
    // After the window is mapped: the window manager reads the request only for a window it manages.
    QTimer::singleShot(0, this, [this] {
        // Checked when the timer fires, since the window may have been hidden in the meantime, and
        // it has no native handle until it is first created. The preference and the tray state are
        // read here too, so several queued calls all apply the latest values.
        if (mainWindow_ && mainWindow_->windowHandle() && mainWindow_->isVisible())
            setSkipsTaskbar(mainWindow_->windowHandle(), !shell::keepsTaskbarEntry(showInDock_, hasTrayIcon()));
    });
}

void TarnwellApp::showMainWindow(const QByteArray& activationToken) {
    bringWindowForward(mainWindow_.get(), activationToken);
}

void TarnwellApp::openSettings() { openScreen(Screen::settings); }

void TarnwellApp::openScreen(Screen screen) {
    // Selected before the window is shown, so it comes up on the requested screen and not on the
    // previous one.
    services_->navigation().select(screen);
    showMainWindow();
}

void TarnwellApp::offerMove() {
    // The dialogs live on the stack, so the offer can use them only until this function returns.
    AppMoverDialogs dialogs(mainWindow_.get());
    Analytics& analytics = services_->analytics();
    AppMover::offerMoveIfNeeded(services_->defaults(),
                                AppMover::liveContext(dialogs, [&analytics](const AnalyticsEvent& event) {
                                    analytics.track(event);
                                }));
}

} // namespace tarnwell
