/*
 * Sends the window manager a client message that adds or removes two state hints on a visible
 * window. The result is true once the message is sent, whether or not the window manager honours
 * it.
 */
#include "app/widgets/linux/TaskbarEntry.h"

#include <QGuiApplication>
#include <QWindow>

#ifdef TARNWELL_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace tarnwell {

bool setSkipsTaskbar(QWindow* window, bool skips) {
#ifdef TARNWELL_HAVE_X11
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Checked before winId() below, which would create a native window for one that has none.
    if (!window || !x11 || !x11->display() || !window->isVisible())
        return false;
    Display* display = x11->display();
    const Window root = DefaultRootWindow(display);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = Window(window->winId());
    message.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    message.xclient.format = 32;
    // 1 adds the states, 0 removes them; 1 at the end says a normal application asks.
    message.xclient.data.l[0] = skips ? 1 : 0;
    message.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False));
    message.xclient.data.l[2] = long(XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False));
    message.xclient.data.l[3] = 1;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    // Xlib buffers requests, so without the flush the message could wait for later traffic.
    XFlush(display);
    return true;
#else
    Q_UNUSED(window);
    Q_UNUSED(skips);
    return false;
#endif
}

} // namespace tarnwell
