#pragma once

#include <QByteArray>

#include <optional>

namespace tarnwell {

// The desktop's token for bringing a window forward: X11's startup-notification id (DESKTOP_STARTUP_ID,
// "<launcher>_TIME<x server time>") or a Wayland xdg-activation token (XDG_ACTIVATION_TOKEN). It comes
// from outside (another process's environment, the notification server), so only a plain token is
// used: 1 to 256 printable ASCII characters without blanks, quotes or backslashes, which is every form
// the desktops hand out. Anything else is no token.
QByteArray plainActivationToken(const QByteArray& token);

// The token this process was started with: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID; empty when
// neither holds a plain token. Read before the QApplication exists, which takes the X11 one away.
QByteArray launchActivationToken();

// The X server time a startup-notification id carries after "_TIME", or none.
std::optional<unsigned long> startupTimestamp(const QByteArray& token);

} // namespace tarnwell
