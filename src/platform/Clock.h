#pragma once

#include <QDateTime>

#include <chrono>

namespace tarnwell {

// Wall time and a monotonic clock, injected wherever a rule depends on time (cool-downs, windows,
// intervals) so those rules are testable without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time in UTC. May jump when the user changes the clock.
    virtual QDateTime now() const = 0;
    // Time since an arbitrary origin that never goes back and keeps counting while the machine
    // sleeps, for measuring elapsed time and intervals.
    virtual std::chrono::nanoseconds monotonic() const = 0;
};

} // namespace tarnwell
