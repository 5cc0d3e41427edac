#pragma once

#include "platform/BatteryPowerReading.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <optional>

namespace tarnwell {

// Asks UPower ("OnBattery" of org.freedesktop.UPower on the system bus, with a short time-out) and,
// when UPower does not answer, reads the kernel's power supplies under /sys/class/power_supply. No
// answer from either counts as mains power. The bus and the folder can be changed for tests.
class LiveBatteryPowerReader : public BatteryPowerReading {
public:
    LiveBatteryPowerReader();
    LiveBatteryPowerReader(QDBusConnection bus, QString powerSupplyRoot,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(250));

    bool isOnBatteryPower() const override;

    // UPower's answer, absent when it gives none in time.
    std::optional<bool> onBatteryFromUPower() const;
    // The power supplies' answer: true when a system battery discharges and no external supply is
    // online; absent when the folder lists no supply that tells.
    std::optional<bool> onBatteryFromPowerSupplies() const;

private:
    QDBusConnection bus_;
    QString powerSupplyRoot_;
    std::chrono::milliseconds timeout_;
};

} // namespace tarnwell
