#include "platform/linux/LiveUserIdleReader.h"

#include "platform/linux/X11IdleTime.h"

#include <QDBusMessage>

namespace tarnwell {

LiveUserIdleReader::LiveUserIdleReader()
    : LiveUserIdleReader(QDBusConnection::sessionBus(), sessionX11Display()) {}

LiveUserIdleReader::LiveUserIdleReader(QDBusConnection bus, QByteArray x11Display,
                                       std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), x11Display_(std::move(x11Display)), timeout_(timeout) {}

double LiveUserIdleReader::secondsSinceLastInput() const {
    if (const auto seconds = fromMutterIdleMonitor())
        return *seconds;
    if (const auto seconds = fromScreenSaver())
        return *seconds;
    return fromX11().value_or(0.0);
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
    return callForSeconds(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                          QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                          QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
}

std::optional<double> LiveUserIdleReader::fromScreenSaver() const {
    return callForSeconds(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
}

std::optional<double> LiveUserIdleReader::callForSeconds(const QString& service, const QString& path,
                                                         const QString& interface,
                                                         const QString& method) const {
    if (!bus_.isConnected())
        return std::nullopt;
    QDBusMessage request = QDBusMessage::createMethodCall(service, path, interface, method);
    request.setAutoStartService(false);
    const QDBusMessage reply = bus_.call(request, QDBus::Block, int(timeout_.count()));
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

} // namespace tarnwell
