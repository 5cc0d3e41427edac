#pragma once

#include "platform/UserIdleReading.h"

#include <QDBusConnection>

#include <chrono>
#include <optional>

namespace tarnwell {

// Asks the desktop for the session's idle time over the session bus: GNOME's idle monitor
// (org.gnome.Mutter.IdleMonitor, GetIdletime), then the freedesktop screen saver
// (org.freedesktop.ScreenSaver, GetSessionIdleTime). Both answer in milliseconds. With neither the
// user never counts as idle. The bus can be changed for tests.
class LiveUserIdleReader : public UserIdleReading {
public:
    LiveUserIdleReader();
    explicit LiveUserIdleReader(QDBusConnection bus,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(250));

    double secondsSinceLastInput() const override;

    std::optional<double> fromMutterIdleMonitor() const;
    std::optional<double> fromScreenSaver() const;

private:
    // Calls a method that answers in milliseconds; the answer in seconds, absent without one.
    std::optional<double> callForSeconds(const QString& service, const QString& path,
                                         const QString& interface, const QString& method) const;

    QDBusConnection bus_;
    std::chrono::milliseconds timeout_;
};

} // namespace tarnwell
