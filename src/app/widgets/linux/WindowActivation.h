#pragma once

#include <QByteArray>

class QWidget;

namespace tarnwell {

// Brings `window` back the way a user who asked for it expects: out of the minimized state, onto the
// desktop (workspace) now shown, raised and focused. `activationToken` is the desktop's token for the
// request where there is one (plainActivationToken): on X11 a startup-notification id, whose time
// lets the window manager tell the request from focus stealing and whose launch feedback is ended
// here; on Wayland an xdg-activation token. Without one, the request stands for the user's own action
// (a click on the tray icon or on a notification), as a pager's does.
void bringWindowForward(QWidget* window, const QByteArray& activationToken = {});

} // namespace tarnwell
