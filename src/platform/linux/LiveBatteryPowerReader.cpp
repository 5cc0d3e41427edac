/*
 * Tells whether the machine runs on battery by asking UPower over D-Bus and, only when that gives
 * no answer, reading the kernel's power supply folder. Both readings are free functions that
 * return an absent value for "cannot tell", and the constructor joins them into the callable
 * behind reading_. That callable holds its own copies of the bus, folder and time-out, so it uses
 * nothing of the object while it runs.
 */
#include "platform/linux/LiveBatteryPowerReader.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

namespace tarnwell {

namespace {

// A missing or unreadable attribute gives the same empty array as an empty one. Trimming drops the
// newline sysfs puts after a value, so "Battery\n" compares equal to "Battery".
QByteArray readAttribute(const QDir& supply, const QString& name) {
    QFile file(supply.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(256).trimmed();
}

std::optional<bool> askUPower(const QDBusConnection& bus, std::chrono::milliseconds timeout) {
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    request << QStringLiteral("org.freedesktop.UPower") << QStringLiteral("OnBattery");
    // No auto-start: a system without UPower must not wait for an activation attempt.
    request.setAutoStartService(false);
    const QDBusMessage reply = bus.call(request, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    // Properties.Get wraps its result in a D-Bus variant, which has to be unwrapped before the
    // type inside can be checked.
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<bool> readPowerSupplies(const QString& powerSupplyRoot) {
    const QDir root(powerSupplyRoot);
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
            // A supply that does not state whether it is online tells nothing, so it must not
            // count as seen.
            if (online.isEmpty())
                continue;
            sawExternalSupply = true;
            // Compared with "0" rather than "1", because a supply may also report 2 while online.
            if (online != "0")
                externalOnline = true;
        }
    }
    // An online supply outweighs a discharging battery: Mains at 1 with a battery "Discharging"
    // gives false, while Mains at 0 with the same battery gives true.
    if (externalOnline)
        return false;
    if (sawBattery)
        return batteryDischarging;
    if (sawExternalSupply)
        return false;
    return std::nullopt;
}

} // namespace

LiveBatteryPowerReader::LiveBatteryPowerReader()
    : LiveBatteryPowerReader(QDBusConnection::systemBus(), QStringLiteral("/sys/class/power_supply")) {}

LiveBatteryPowerReader::LiveBatteryPowerReader(QDBusConnection bus, QString powerSupplyRoot,
                                               std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), powerSupplyRoot_(std::move(powerSupplyRoot)), timeout_(timeout),
      reading_(false, [bus = bus_, root = powerSupplyRoot_, timeout] {
          // This tests whether there is an answer, not what it is: a false from UPower is returned
          // as it stands and does not lead to the folder.
          if (const auto answer = askUPower(bus, timeout))
              return *answer;
          return readPowerSupplies(root).value_or(false);
      }) {
    (void)reading_.fresh();
}

bool LiveBatteryPowerReader::isOnBatteryPower() const {
    return reading_.last();
}

QFuture<bool> LiveBatteryPowerReader::readIsOnBatteryPower() const {
    return reading_.fresh();
}

std::optional<bool> LiveBatteryPowerReader::onBatteryFromUPower() const {
    return askUPower(bus_, timeout_);
}

std::optional<bool> LiveBatteryPowerReader::onBatteryFromPowerSupplies() const {
    return readPowerSupplies(powerSupplyRoot_);
}

} // namespace tarnwell
