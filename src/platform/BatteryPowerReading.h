#pragma once

namespace tarnwell {

// Whether the machine currently draws its power from a battery. Read afresh at every call; when
// nothing can be learnt about the power supply the machine counts as running on mains power.
class BatteryPowerReading {
public:
    virtual ~BatteryPowerReading() = default;
    virtual bool isOnBatteryPower() const = 0;
};

} // namespace tarnwell
