#include "platform/linux/X11IdleTime.h"

#include <mutex>

#ifdef TARNWELL_HAVE_XSS
// Xlib's macros (Bool, Status, None, ...) must not reach Qt headers, so this file includes nothing
// of Qt after them.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#endif

namespace tarnwell {

std::optional<double> x11IdleSeconds(const QByteArray& display) {
#ifdef TARNWELL_HAVE_XSS
    if (display.isEmpty())
        return std::nullopt;
    // The extension's client library sets up its bookkeeping on first use without a lock; readings
    // from two threads (a background reading and a direct one) must not race there.
    static std::mutex oneAtATime;
    const std::lock_guard lock(oneAtATime);
    Display* connection = XOpenDisplay(display.constData());
    if (!connection)
        return std::nullopt;
    std::optional<double> seconds;
    int eventBase = 0;
    int errorBase = 0;
    if (XScreenSaverQueryExtension(connection, &eventBase, &errorBase)) {
        if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(connection, DefaultRootWindow(connection), info))
                seconds = double(info->idle) / 1000.0;
            XFree(info);
        }
    }
    XCloseDisplay(connection);
    return seconds;
#else
    Q_UNUSED(display);
    return std::nullopt;
#endif
}

} // namespace tarnwell
