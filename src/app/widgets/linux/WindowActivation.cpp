#include "app/widgets/linux/WindowActivation.h"

#include "app/ActivationToken.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

#ifdef TARNWELL_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace tarnwell {

namespace {

#ifdef TARNWELL_HAVE_X11

// Where an EWMH request says it comes from: a normal application, or a client acting for the user.
constexpr long fromApplication = 1;
constexpr long fromUser = 2;

std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                                          XA_CARDINAL, &type, &format, &count, &remaining, &data);
    std::optional<unsigned long> value;
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 1 && data)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return value;
}

void sendToRoot(Display* display, Window window, const char* type, long d0, long d1, long d2 = 0) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, type, False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = d0;
    message.xclient.data.l[1] = d1;
    message.xclient.data.l[2] = d2;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
}

// Ends the launch's startup feedback (the busy cursor, the taskbar's "starting" entry): the launched
// process handed over to us and never shows a window of its own.
void sendStartupComplete(Display* display, Window window, const QByteArray& startupID) {
    const QByteArray text = "remove: ID=" + startupID;
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    // The message goes in pieces of 20 bytes, the last one ending in a NUL.
    const QByteArray bytes = text + '\0';
    for (qsizetype at = 0; at < bytes.size(); at += 20) {
        XEvent piece{};
        piece.xclient.type = ClientMessage;
        piece.xclient.window = window;
        piece.xclient.message_type = at == 0 ? begin : more;
        piece.xclient.format = 8;
        const QByteArray chunk = bytes.mid(at, 20);
        std::copy(chunk.begin(), chunk.end(), piece.xclient.data.b);
        XSendEvent(display, DefaultRootWindow(display), False, PropertyChangeMask, &piece);
    }
}

bool bringForwardOnX11(QWidget* widget, const QByteArray& token) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QWindow* handle = widget->windowHandle();
    if (!x11 || !x11->display() || !handle)
        return false;
    Display* display = x11->display();
    const Window window = Window(handle->winId());
    const Window root = DefaultRootWindow(display);
    const std::optional<unsigned long> launchTime = startupTimestamp(token);
    const long source = launchTime ? fromApplication : fromUser;

    if (!token.isEmpty()) {
        const Atom startupID = XInternAtom(display, "_NET_STARTUP_ID", False);
        XChangeProperty(display, window, startupID, XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(token.constData()), int(token.size()));
    }
    // Onto the desktop the user is looking at, rather than switching the user to the window's desktop.
    const std::optional<unsigned long> current = cardinalProperty(display, root, "_NET_CURRENT_DESKTOP");
    const std::optional<unsigned long> own = cardinalProperty(display, window, "_NET_WM_DESKTOP");
    if (current && own && *own != *current && *own != 0xffffffffUL)
        sendToRoot(display, window, "_NET_WM_DESKTOP", long(*current), source);
    // Activation also takes a window out of the iconic state.
    sendToRoot(display, window, "_NET_ACTIVE_WINDOW", source, launchTime ? long(*launchTime) : 0L, 0L);
    if (launchTime)
        sendStartupComplete(display, window, token);
    XFlush(display);
    return true;
}

#endif

} // namespace

void bringWindowForward(QWidget* window, const QByteArray& activationToken) {
    if (!window)
        return;
    const QByteArray token = plainActivationToken(activationToken);
    // show() and raise() alone leave a minimized window minimized.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
#ifdef TARNWELL_HAVE_X11
    if (bringForwardOnX11(window, token))
        return;
#endif
    // Wayland's compositor takes the token from the activation request, where Qt reads it from here.
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token);
    window->activateWindow();
}

} // namespace tarnwell
