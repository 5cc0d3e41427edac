#pragma once

#include "app/tray/PopoverModel.h"
#include "app/tray/TrayStatus.h"

#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace tarnwell {

class AlertBadgeStore;
class AnalyticsTracking;
class AppNavigation;
class AppPreferences;
class AppearanceController;
class TrayHostPresence;
class TrayPopover;
class UpdaterController;

// The tray item: owns the QSystemTrayIcon (a StatusNotifierItem on current desktops) and the popover.
// The icon shows while "show in tray" is on and the desktop has a tray; a desktop without one leaves the
// preference alone, and the main window stays the way in. A tray host that comes later (a panel started
// after Tarnwell) brings the icon up then. The QSystemTrayIcon is made only once a tray exists: Qt picks
// its kind of tray when the first one is made and never again. The icon draws the mark with its sweep while a
// model is loaded and the attention dot; the display mode's text goes into the tooltip, since trays show
// no text. A left click opens the popover under the icon or closes it.
//
// Main thread. Every object handed in must outlive the controller.
class TrayController : public QObject {
    Q_OBJECT

public:
    struct Services {
        ActivityModel& activity;
        AlertBadgeStore& badges;
        AppPreferences& preferences;
        AppNavigation& navigation;
        ModelActionService& actions;
        UpdaterController& updater;
        AnalyticsTracking& analytics;
        // Gives the popover its colour scheme; without one it is drawn light.
        const AppearanceController* appearance = nullptr;
    };
    struct Callbacks {
        // Create or raise the main window and bring it to the front (the popover selects the screen
        // first where a command asks for one).
        std::function<void()> showMainWindow;
        std::function<void()> quitApplication;
        // The icon came on screen: the application wires its services (safe to repeat).
        std::function<void()> appeared;
        // Whether the desktop has a tray now; unset, the live tray hosts are watched (LiveTrayHostPresence)
        // and the icon follows them. Set, the owner calls updateVisibility() when the answer may change.
        std::function<bool()> isTrayAvailable;
    };

    TrayController(Services services, Callbacks callbacks, QObject* parent = nullptr);
    ~TrayController() override;

    bool isIconShown() const;
    // The icon; made the first time it is shown, so only while isIconShown() or after.
    QSystemTrayIcon& trayIcon() const { return *trayIcon_; }
    TrayPopover& popover() const { return *popover_; }
    PopoverModel& popoverModel() const { return *popoverModel_; }

    // What the icon shows now.
    bool iconShowsSweep() const { return showsSweep_; }
    AttentionDot iconDot() const { return dot_; }

    // The left click: opens the popover under the icon, or closes it when open.
    void togglePopover();
    // Shows or hides the icon as the preference and the tray's presence say.
    void updateVisibility();

Q_SIGNALS:
    // The icon came or went (the preference changed, or a tray host came or went); the window is the only
    // way in while it is gone.
    void iconShownChanged(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeTrayIcon();
    void refreshIcon();
    void refreshToolTip();

    Services services_;
    Callbacks callbacks_;
    std::unique_ptr<PopoverModel> popoverModel_;
    std::unique_ptr<TrayPopover> popover_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<TrayHostPresence> trayHost_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    bool iconSet_ = false;
    bool showsSweep_ = false;
    AttentionDot dot_ = AttentionDot::none;
};

} // namespace tarnwell
