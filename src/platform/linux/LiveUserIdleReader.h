#pragma once

#include "platform/UserIdleReading.h"

#include <QDBusConnection>

#include <chrono>
#include <optional>

namespace tarnwell {

// Asks the desktop for the session's idle time over the session bus: GNOME's idle monitor
// (org.gnome.Mutter.IdleMonitor, GetIdletime), then the freedesktop screen saver
// (org.freedesktop.ScreenSaver, GetSessionIdleTime), both in milliseconds; then, in an X11 session,
// the X server's screen-saver extension. With none of them the user never counts as idle. The bus and
// the X display can be changed for tests.
class LiveUserIdleReader : public UserIdleReading {
public:
    LiveUserIdleReader();
    // `x11Display` is the X display to ask last; empty asks none.
    explicit LiveUserIdleReader(QDBusConnection bus, QByteArray x11Display = {},
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(250));

    double secondsSinceLastInput() const override;

    std::optional<double> fromMutterIdleMonitor() const;
    std::optional<double> fromScreenSaver() const;
    std::optional<double> fromX11() const;

    // The session's X display when it runs on X (not under Wayland, where X only sees its own
    // clients' input); empty otherwise.
    static QByteArray sessionX11Display();

private:
    // Calls a method that answers in milliseconds; the answer in seconds, absent without one.
    std::optional<double> callForSeconds(const QString& service, const QString& path,
                                         const QString& interface, const QString& method) const;

    QDBusConnection bus_;
    QByteArray x11Display_;
    std::chrono::milliseconds timeout_;
};

} // namespace tarnwell
