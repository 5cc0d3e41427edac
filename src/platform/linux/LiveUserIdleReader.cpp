#include "platform/linux/LiveUserIdleReader.h"

#include "platform/linux/X11IdleTime.h"

#include <QDBusMessage>

namespace tarnwell {

namespace {

// Calls a method that answers in milliseconds; the answer in seconds, absent without one.
std::optional<double> callForSeconds(const QDBusConnection& bus, std::chrono::milliseconds timeout,
                                     const QString& service, const QString& path, const QString& interface,
                                     const QString& method) {
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage request = QDBusMessage::createMethodCall(service, path, interface, method);
    request.setAutoStartService(false);
    const QDBusMessage reply = bus.call(request, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst();
    switch (value.typeId()) {
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return double(value.toULongLong()) / 1000.0;
    case QMetaType::LongLong:
    case QMetaType::Int:
        if (value.toLongLong() < 0)
            return std::nullopt;
        return double(value.toLongLong()) / 1000.0;
    default:
        return std::nullopt;
    }
}

std::optional<double> askMutter(const QDBusConnection& bus, std::chrono::milliseconds timeout) {
    return callForSeconds(bus, timeout, QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                          QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                          QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
}

std::optional<double> askScreenSaver(const QDBusConnection& bus, std::chrono::milliseconds timeout) {
    return callForSeconds(bus, timeout, QStringLiteral("org.freedesktop.ScreenSaver"),
                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                          QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
}

} // namespace

LiveUserIdleReader::LiveUserIdleReader()
    : LiveUserIdleReader(QDBusConnection::sessionBus(), sessionX11Display()) {}

LiveUserIdleReader::LiveUserIdleReader(QDBusConnection bus, QByteArray x11Display,
                                       std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), x11Display_(std::move(x11Display)), timeout_(timeout),
      reading_(0.0, [bus = bus_, display = x11Display_, timeout] {
          if (const auto seconds = askMutter(bus, timeout))
              return *seconds;
          if (const auto seconds = askScreenSaver(bus, timeout))
              return *seconds;
          return x11IdleSeconds(display).value_or(0.0);
      }) {
    (void)reading_.fresh();
}

double LiveUserIdleReader::secondsSinceLastInput() const {
    return reading_.last();
}

QFuture<double> LiveUserIdleReader::readSecondsSinceLastInput() const {
    return reading_.fresh();
}

std::optional<double> LiveUserIdleReader::fromX11() const {
    return x11IdleSeconds(x11Display_);
}

QByteArray LiveUserIdleReader::sessionX11Display() {
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray sessionType = qgetenv("XDG_SESSION_TYPE");
    if (sessionType == "x11" || (sessionType.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        return display;
    return {};
}

std::optional<double> LiveUserIdleReader::fromMutterIdleMonitor() const {
    return askMutter(bus_, timeout_);
}

std::optional<double> LiveUserIdleReader::fromScreenSaver() const {
    return askScreenSaver(bus_, timeout_);
}

} // namespace tarnwell
