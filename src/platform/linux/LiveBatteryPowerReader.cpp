#include "platform/linux/LiveBatteryPowerReader.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

namespace tarnwell {

namespace {

QByteArray readAttribute(const QDir& supply, const QString& name) {
    QFile file(supply.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(256).trimmed();
}

} // namespace

LiveBatteryPowerReader::LiveBatteryPowerReader()
    : LiveBatteryPowerReader(QDBusConnection::systemBus(), QStringLiteral("/sys/class/power_supply")) {}

LiveBatteryPowerReader::LiveBatteryPowerReader(QDBusConnection bus, QString powerSupplyRoot,
                                               std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), powerSupplyRoot_(std::move(powerSupplyRoot)), timeout_(timeout) {}

bool LiveBatteryPowerReader::isOnBatteryPower() const {
    if (const auto answer = onBatteryFromUPower())
        return *answer;
    return onBatteryFromPowerSupplies().value_or(false);
}

std::optional<bool> LiveBatteryPowerReader::onBatteryFromUPower() const {
    if (!bus_.isConnected())
        return std::nullopt;
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    request << QStringLiteral("org.freedesktop.UPower") << QStringLiteral("OnBattery");
    // No auto-start: a system without UPower must not wait for an activation attempt.
    request.setAutoStartService(false);
    const QDBusMessage reply = bus_.call(request, QDBus::Block, int(timeout_.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<bool> LiveBatteryPowerReader::onBatteryFromPowerSupplies() const {
    const QDir root(powerSupplyRoot_);
    bool sawExternalSupply = false;
    bool externalOnline = false;
    bool sawBattery = false;
    bool batteryDischarging = false;
    const QStringList supplies = root.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : supplies) {
        const QDir supply(root.filePath(name));
        const QByteArray type = readAttribute(supply, QStringLiteral("type"));
        if (type == "Battery") {
            // Batteries of a mouse or a headset say "Device"; only the machine's own count.
            if (readAttribute(supply, QStringLiteral("scope")) == "Device")
                continue;
            sawBattery = true;
            if (readAttribute(supply, QStringLiteral("status")) == "Discharging")
                batteryDischarging = true;
        } else if (type == "Mains" || type == "USB" || type == "Wireless") {
            if (readAttribute(supply, QStringLiteral("scope")) == "Device")
                continue;
            const QByteArray online = readAttribute(supply, QStringLiteral("online"));
            if (online.isEmpty())
                continue;
            sawExternalSupply = true;
            if (online != "0")
                externalOnline = true;
        }
    }
    if (externalOnline)
        return false;
    if (sawBattery)
        return batteryDischarging;
    if (sawExternalSupply)
        return false;
    return std::nullopt;
}

} // namespace tarnwell
