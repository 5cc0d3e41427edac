#pragma once

#include <QFuture>

namespace tarnwell {

// Whether the machine currently draws its power from a battery; when nothing can be learnt about the
// power supply the machine counts as running on mains power.
class BatteryPowerReading {
public:
    virtual ~BatteryPowerReading() = default;
    // Answers at once; a live reader gives its latest reading and refreshes it in the background.
    virtual bool isOnBatteryPower() const = 0;
    // A fresh reading that never blocks the caller's thread. By default the answer above, at once.
    virtual QFuture<bool> readIsOnBatteryPower() const { return QtFuture::makeReadyFuture(isOnBatteryPower()); }
};

} // namespace tarnwell
