#pragma once

#include "platform/BackgroundReading.h"
#include "platform/UserIdleReading.h"

#include <QDBusConnection>

#include <chrono>
#include <optional>

namespace tarnwell {

// Asks the desktop for the session's idle time over the session bus: GNOME's idle monitor
// (org.gnome.Mutter.IdleMonitor, GetIdletime), then the freedesktop screen saver
// (org.freedesktop.ScreenSaver, GetSessionIdleTime), both in milliseconds; then, in an X11 session,
// the X server's screen-saver extension. With none of them the user never counts as idle. The asking
// runs on a worker thread, so a slow or stuck bus never holds up the caller: secondsSinceLastInput
// gives the latest answer (0 until the first reading, started at construction, ends). The bus and the
// X display can be changed for tests.
class LiveUserIdleReader : public UserIdleReading {
public:
    LiveUserIdleReader();
    // `x11Display` is the X display to ask last; empty asks none.
    explicit LiveUserIdleReader(QDBusConnection bus, QByteArray x11Display = {},
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(250));

    double secondsSinceLastInput() const override;
    QFuture<double> readSecondsSinceLastInput() const override;

    // The blocking readings the worker makes, in the order it tries them.
    std::optional<double> fromMutterIdleMonitor() const;
    std::optional<double> fromScreenSaver() const;
    std::optional<double> fromX11() const;

    // The session's X display when it runs on X (not under Wayland, where X only sees its own
    // clients' input); empty otherwise.
    static QByteArray sessionX11Display();

private:
    QDBusConnection bus_;
    QByteArray x11Display_;
    std::chrono::milliseconds timeout_;
    BackgroundReading<double> reading_;
};

} // namespace tarnwell
