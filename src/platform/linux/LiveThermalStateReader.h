#pragma once

#include "platform/ThermalStateReading.h"

namespace tarnwell {

// The thermal state from the kernel's thermal zones (/sys/class/thermal/thermal_zone*): each enabled
// zone's temperature is compared with its trip points, and the worst zone decides. A zone at or above
// an "active" trip (fans spun up) is fair, a "passive" trip (the kernel throttles) serious, a "hot" or
// "critical" trip critical. No readable zone means nominal. The root can be changed for tests.
class LiveThermalStateReader : public ThermalStateReading {
public:
    explicit LiveThermalStateReader(QString root = QStringLiteral("/sys/class/thermal"));
    ThermalState thermalState() const override;

private:
    QString root_;
};

} // namespace tarnwell
