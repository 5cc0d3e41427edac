#include "app/tray/widgets/TrayController.h"

#include "app/tray/linux/LiveTrayHostPresence.h"
#include "app/tray/widgets/TrayIconImage.h"
#include "app/tray/widgets/TrayPopover.h"
#include "preferences/AppPreferences.h"
#include "ui/AppearanceController.h"
#include "ui/widgets/PaletteScope.h"
#include "watchers/AlertBadgeStore.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

namespace tarnwell {

TrayController::TrayController(Services services, Callbacks callbacks, QObject* parent)
    : QObject(parent), services_(services), callbacks_(std::move(callbacks)) {
    if (!callbacks_.isTrayAvailable) {
        trayHost_ = std::make_unique<LiveTrayHostPresence>();
        callbacks_.isTrayAvailable = [host = trayHost_.get()] { return host->isAvailable(); };
        connect(trayHost_.get(), &TrayHostPresence::mayHaveChanged, this, &TrayController::updateVisibility);
    }

    popoverModel_ = std::make_unique<PopoverModel>(
        PopoverModel::Services{services_.activity, services_.preferences, services_.navigation, services_.badges,
                               services_.updater, services_.actions, services_.analytics},
        PopoverModel::Effects{callbacks_.showMainWindow, callbacks_.quitApplication});
    popover_ = std::make_unique<TrayPopover>(*popoverModel_);
    if (services_.appearance)
        followAppearance(popover_.get(), *services_.appearance);

    // Trays that only ever open a menu (and the right click everywhere) still reach the window and quit.
    menu_ = std::make_unique<QMenu>();
    menu_->addAction(QStringLiteral("Open Tarnwell"), popoverModel_.get(), &PopoverModel::openApp);
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Quit Tarnwell"), popoverModel_.get(), &PopoverModel::quitApp);

    auto& activity = services_.activity;
    connect(&activity, &ActivityModel::snapshotChanged, this, [this] {
        refreshIcon();
        refreshToolTip();
    });
    connect(&services_.preferences, &AppPreferences::menuBarDisplayModeChanged, this,
            &TrayController::refreshToolTip);
    connect(&services_.badges, &AlertBadgeStore::guardStateChanged, this, &TrayController::refreshIcon);
    connect(&services_.badges, &AlertBadgeStore::attentionCountChanged, this, &TrayController::refreshIcon);
    connect(&services_.preferences, &AppPreferences::showInMenuBarChanged, this, &TrayController::updateVisibility);
    // The mark is drawn in the desktop's text colour, which a theme change may turn.
    qGuiApp->installEventFilter(this);

    updateVisibility();
}

TrayController::~TrayController() {
    if (trayIcon_)
        trayIcon_->hide();
}

void TrayController::makeTrayIcon() {
    trayIcon_ = std::make_unique<QSystemTrayIcon>();
    trayIcon_->setContextMenu(menu_.get());
    connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePopover();
    });
    iconSet_ = false;
    refreshIcon();
    refreshToolTip();
}

bool TrayController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) {
        iconSet_ = false;
        refreshIcon();
    }
    return QObject::eventFilter(watched, event);
}

bool TrayController::isIconShown() const {
    return trayIcon_ && trayIcon_->isVisible();
}

void TrayController::updateVisibility() {
    const bool wanted = services_.preferences.showInMenuBar() && callbacks_.isTrayAvailable();
    if (wanted == isIconShown())
        return;
    if (!wanted) {
        popover_->hide();
        trayIcon_->hide();
        Q_EMIT iconShownChanged(false);
        return;
    }
    if (!trayIcon_)
        makeTrayIcon();
    trayIcon_->show();
    Q_EMIT iconShownChanged(true);
    if (callbacks_.appeared)
        callbacks_.appeared();
}

void TrayController::togglePopover() {
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    // The press on the icon that closed the open popup arrives here as its click.
    if (popover_->justClosed())
        return;
    popover_->popUp(trayIcon_ ? trayIcon_->geometry() : QRect());
}

void TrayController::refreshIcon() {
    if (!trayIcon_)
        return;
    const bool sweep = services_.activity.loadedCount() > 0;
    const AttentionDot dot = attentionDot(services_.badges.guardState(), services_.badges.attentionCount());
    // Each new icon travels to the tray host, so only a change redraws it.
    if (iconSet_ && sweep == showsSweep_ && dot == dot_)
        return;
    showsSweep_ = sweep;
    dot_ = dot;
    iconSet_ = true;
    trayIcon_->setIcon(trayStatusIcon(sweep, dot, QGuiApplication::palette().color(QPalette::WindowText)));
}

void TrayController::refreshToolTip() {
    if (!trayIcon_)
        return;
    const auto& activity = services_.activity;
    const QString toolTip = trayToolTip(trayStatusText(activity.loadedCount(), activity.memoryHeld(),
                                                       activity.topOwnerAppName(),
                                                       services_.preferences.menuBarDisplayMode()));
    if (toolTip != trayIcon_->toolTip())
        trayIcon_->setToolTip(toolTip);
}

} // namespace tarnwell
