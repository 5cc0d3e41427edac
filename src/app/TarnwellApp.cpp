#include "app/TarnwellApp.h"

#include "app/MainWindow.h"
#include "app/ReclaimableTotal.h"
#include "app/RootView.h"
#include "app/RootViewController.h"
#include "app/ShellRules.h"
#include "app/SidebarModel.h"
#include "app/linux/TaskbarEntry.h"
#include "monitoring/ActivityModel.h"
#include "preferences/AppPreferences.h"
#include "telemetry/Analytics.h"
#include "telemetry/AppMover.h"
#include "telemetry/widgets/AppMoverDialogs.h"
#include "ui/AppNavigation.h"
#include "ui/AppearanceController.h"
#include "ui/linux/LivePortalDesktopAppearance.h"
#include "ui/widgets/BrandIcon.h"
#include "ui/widgets/PaletteScope.h"
#include "watchers/SampleIngestionCoordinator.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tarnwell {

namespace {

QIcon placeholderTrayIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2f, 0x6f, 0x6a));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    return QIcon(pixmap);
}

} // namespace

TarnwellApp::TarnwellApp(AppServices::Options options)
    : services_(std::make_unique<AppServices>(std::move(options))),
      appearance_(std::make_unique<AppearanceController>(new LivePortalDesktopAppearance())),
      reclaimable_(std::make_unique<NoReclaimableTotal>()) {
    services_->setActivateApplication([this] { showMainWindow(); });
}

TarnwellApp::~TarnwellApp() {
    // The window's views read the services; they go first.
    trayIcon_.reset();
    mainWindow_.reset();
}

WindowServices TarnwellApp::windowServices() {
    AppServices& s = *services_;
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
                          *reclaimable_};
}

void TarnwellApp::start() {
    AppServices& s = *services_;
    AppPreferences& prefs = s.preferences();
    showInDock_ = prefs.showInDock();
    mainWindow_ = std::make_unique<MainWindow>();
    mainWindow_->setWindowIcon(QIcon(BrandIcon::pixmap(64, std::nullopt, 2)));
    followAppearance(mainWindow_.get(), *appearance_);
    appearance_->setAppearanceOverride(shell::appearanceOverride(prefs.appearance()));

    const WindowServices window = windowServices();
    rootController_ = std::make_unique<RootViewController>(RootViewController::Services{
        window.activity, prefs, s.navigation(), s.defaults(), window.budget, window.memoryGuard,
        s.crashReporting(), s.postCrashPrompt()});
    sidebarModel_ = std::make_unique<SidebarModel>(SidebarModel::Services{
        window.activity, s.updater(), s.navigation(), s.systemMemory(), *reclaimable_, s.clock()});
    rootView_ = new RootView(window, *rootController_, *sidebarModel_, mainWindow_.get());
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
        services_->wireServices();
        rootController_->handleAppear();
    });
    connect(mainWindow_.get(), &MainWindow::hidden, rootController_.get(), &RootViewController::handleDisappear);

    settingsAction_ = new QAction(QStringLiteral("Settings…"), mainWindow_.get());
    settingsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settingsAction_->setShortcutContext(Qt::ApplicationShortcut);
    connect(settingsAction_, &QAction::triggered, this, &TarnwellApp::openSettings);
    mainWindow_->addAction(settingsAction_);

    buildTray();
    connect(&prefs, &AppPreferences::showInMenuBarChanged, this, &TarnwellApp::buildTray);
    showMainWindow();
    // Once launching has finished: the offer to move a downloaded AppImage into ~/Applications.
    QTimer::singleShot(0, this, &TarnwellApp::offerMove);
}

void TarnwellApp::buildTray() {
    const bool wanted = QSystemTrayIcon::isSystemTrayAvailable() && services_->preferences().showInMenuBar();
    if (wanted && !trayIcon_) {
        trayIcon_ = std::make_unique<QSystemTrayIcon>(placeholderTrayIcon());
        trayIcon_->setToolTip(QStringLiteral("Tarnwell"));
        auto* menu = new QMenu(mainWindow_.get());
        menu->addAction(QStringLiteral("Open Tarnwell"), this, &TarnwellApp::showMainWindow);
        menu->addAction(settingsAction_);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Quit Tarnwell"), qApp, &QCoreApplication::quit);
        trayIcon_->setContextMenu(menu);
        connect(trayIcon_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        showMainWindow();
                });
        trayIcon_->show();
        // The tray icon on screen wires the services as the window does, so sampling runs without it.
        services_->wireServices();
    } else if (!wanted && trayIcon_) {
        trayIcon_.reset();
    }
    QApplication::setQuitOnLastWindowClosed(shell::quitsWhenWindowCloses(hasTrayIcon()));
    applyTaskbarEntry();
}

void TarnwellApp::applyTaskbarEntry() {
    // After the window is mapped: the window manager reads the request only for a window it manages.
    QTimer::singleShot(0, this, [this] {
        if (mainWindow_ && mainWindow_->windowHandle() && mainWindow_->isVisible())
            setSkipsTaskbar(mainWindow_->windowHandle(), !shell::keepsTaskbarEntry(showInDock_, hasTrayIcon()));
    });
}

void TarnwellApp::showMainWindow() {
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void TarnwellApp::openSettings() { openScreen(Screen::settings); }

void TarnwellApp::openScreen(Screen screen) {
    services_->navigation().select(screen);
    showMainWindow();
}

void TarnwellApp::offerMove() {
    AppMoverDialogs dialogs(mainWindow_.get());
    Analytics& analytics = services_->analytics();
    AppMover::offerMoveIfNeeded(services_->defaults(),
                                AppMover::liveContext(dialogs, [&analytics](const AnalyticsEvent& event) {
                                    analytics.track(event);
                                }));
}

} // namespace tarnwell
