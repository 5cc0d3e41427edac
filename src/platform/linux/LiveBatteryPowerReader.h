#pragma once

#include "platform/BackgroundReading.h"
#include "platform/BatteryPowerReading.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <optional>

namespace tarnwell {

// Asks UPower ("OnBattery" of org.freedesktop.UPower on the system bus, with a short time-out) and,
// when UPower does not answer, reads the kernel's power supplies under /sys/class/power_supply. No
// answer from either counts as mains power. The asking runs on a worker thread, so a slow or stuck bus
// never holds up the caller: isOnBatteryPower gives the latest answer (mains until the first reading,
// started at construction, ends). The bus and the folder can be changed for tests.
class LiveBatteryPowerReader : public BatteryPowerReading {
public:
    LiveBatteryPowerReader();
    LiveBatteryPowerReader(QDBusConnection bus, QString powerSupplyRoot,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(250));

    bool isOnBatteryPower() const override;
    QFuture<bool> readIsOnBatteryPower() const override;

    // The blocking readings the worker makes. UPower's answer, absent when it gives none in time.
    std::optional<bool> onBatteryFromUPower() const;
    // The power supplies' answer: true when a system battery discharges and no external supply is
    // online; absent when the folder lists no supply that tells.
    std::optional<bool> onBatteryFromPowerSupplies() const;

private:
    QDBusConnection bus_;
    QString powerSupplyRoot_;
    std::chrono::milliseconds timeout_;
    BackgroundReading<bool> reading_;
};

} // namespace tarnwell
