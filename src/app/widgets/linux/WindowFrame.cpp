/*
 * Reads the frame widths a window manager publishes as a property on an X11 window, and signals
 * when that property changes. The constructor looks up the property's atom and installs an
 * application-wide native event filter. A request sent to the root window, or the window manager
 * itself, leads to a property change; the filter matches it by window and atom and queues the
 * signal, after which a caller can read the new widths. A zero atom means that no X11 display was
 * found, and turns each step off.
 */
#include "app/widgets/linux/WindowFrame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <cmath>

#ifdef TARNWELL_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xproto.h>
#endif

namespace tarnwell {

namespace {

#ifdef TARNWELL_HAVE_X11
Display* x11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}
#endif

} // namespace

WindowFrame::WindowFrame(QWidget* window) : QObject(window), window_(window) {
#ifdef TARNWELL_HAVE_X11
    if (Display* display = x11Display()) {
        atom_ = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
#endif
}

WindowFrame::~WindowFrame() {
    // A non-zero atom means the filter was installed; the application object may already be gone
    // at shutdown.
    if (atom_ != 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::optional<QMargins> WindowFrame::extents() const {
#ifdef TARNWELL_HAVE_X11
    Display* display = x11Display();
    // Unlike winId(), this creates no native window: it gives 0 until one exists, so a query has
    // no side effect.
    const WId id = window_->internalWinId();
    if (!display || atom_ == 0 || id == 0)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<QMargins> margins;
    if (XGetWindowProperty(display, Window(id), Atom(atom_), 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4 && data) {
        // Left, right, top, bottom, in the X server's pixels; a part of a point is a whole point, so the
        // frame is never thought smaller than it is.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        const qreal ratio = window_->devicePixelRatioF() > 0 ? window_->devicePixelRatioF() : 1.0;
        const auto points = [ratio](unsigned long pixels) { return int(std::ceil(qreal(pixels) / ratio)); };
        // The property's order is left, right, top, bottom, but QMargins takes left, top, right,
        // bottom, hence indexes 0, 2, 1, 3. At a ratio of 1.5, 37 pixels become 24.67 and round up
        // to 25.
        margins = QMargins(points(values[0]), points(values[2]), points(values[1]), points(values[3]));
    }
    if (data)
        XFree(data);
    return margins;
#else
    return std::nullopt;
#endif
}

void WindowFrame::requestExtents() {
#ifdef TARNWELL_HAVE_X11
    Display* display = x11Display();
    if (!display || atom_ == 0)
        return;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = Window(window_->winId());
    message.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    message.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    XFlush(display);
#endif
}

bool WindowFrame::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
    Q_UNUSED(result);
#ifdef TARNWELL_HAVE_X11
    if (eventType != "xcb_generic_event_t" || atom_ == 0)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client; masking it lets both kinds match.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    const WId id = window_->internalWinId();
    // Handled once the event is through: the window is not resized from inside the platform's event
    // handling.
    if (id != 0 && change->window == id && change->atom == atom_)
        QMetaObject::invokeMethod(this, &WindowFrame::extentsChanged, Qt::QueuedConnection);
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    // False even for a match, so Qt still handles the event itself.
    return false;
}

} // namespace tarnwell
