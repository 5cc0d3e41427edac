#include "app/tray/linux/LiveTrayHostPresence.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#ifdef TARNWELL_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace tarnwell {

namespace {

// A live watcher answers at once.
constexpr int watcherTimeoutMs = 2000;

} // namespace

LiveTrayHostPresence::LiveTrayHostPresence(QDBusConnection bus, QObject* parent)
    : TrayHostPresence(parent), bus_(std::move(bus)) {
    if (bus_.isConnected()) {
        serviceWatcher_ = new QDBusServiceWatcher(watcherService, bus_,
                                                  QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(serviceWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                &LiveTrayHostPresence::lookAtStatusNotifierWatcher);
        // A panel registers the watcher first and its host a moment later.
        bus_.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"),
                     this, SLOT(lookAtStatusNotifierWatcher()));
        bus_.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostUnregistered"),
                     this, SLOT(lookAtStatusNotifierWatcher()));
        lookAtStatusNotifierWatcher();
    }
    lookAtXEmbedTray();
    xembedTimer_.setInterval(xembedCheckIntervalMs);
    connect(&xembedTimer_, &QTimer::timeout, this, [this] {
        const bool before = xembedTray_;
        lookAtXEmbedTray();
        if (xembedTray_ != before)
            Q_EMIT mayHaveChanged();
    });
#ifdef TARNWELL_HAVE_X11
    if (qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        xembedTimer_.start();
#endif
}

bool LiveTrayHostPresence::isAvailable() const {
    return statusNotifierHost_ || xembedTray_;
}

void LiveTrayHostPresence::setStatusNotifierHost(bool present) {
    if (present == statusNotifierHost_)
        return;
    statusNotifierHost_ = present;
    Q_EMIT mayHaveChanged();
}

void LiveTrayHostPresence::lookAtStatusNotifierWatcher() {
    // Only the latest look counts; an answer to an earlier one is dropped.
    const quint64 look = ++looks_;
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asked without waiting: a watcher that hangs must not stall the window. No watcher: an error reply.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get, watcherTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, look] {
        pending->deleteLater();
        if (look != looks_)
            return;
        const QDBusMessage reply = pending->reply();
        setStatusNotifierHost(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                              qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool());
    });
}

void LiveTrayHostPresence::lookAtXEmbedTray() {
    xembedTray_ = false;
#ifdef TARNWELL_HAVE_X11
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return;
    Display* display = x11->display();
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    xembedTray_ = XGetSelectionOwner(display, XInternAtom(display, selection.constData(), False)) != None;
#endif
}

} // namespace tarnwell
