#pragma once

#include "platform/Clock.h"

namespace tarnwell {

// The real clocks: the system's UTC time and CLOCK_BOOTTIME.
class LiveClock : public Clock {
public:
    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
    static const LiveClock& shared();
};

} // namespace tarnwell
