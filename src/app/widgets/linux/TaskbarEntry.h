#pragma once

class QWindow;

namespace tarnwell {

// Asks the window manager to leave `window` out of the taskbar (and the window switcher), or to list it
// again, through the _NET_WM_STATE skip hints of an X11 session. The window must be shown; elsewhere
// (Wayland has no such request) nothing happens. Returns whether the request was sent.
bool setSkipsTaskbar(QWindow* window, bool skips);

} // namespace tarnwell
