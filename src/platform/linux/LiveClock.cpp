#include "platform/linux/LiveClock.h"

#include <time.h>

namespace tarnwell {

QDateTime LiveClock::now() const { return QDateTime::currentDateTimeUtc(); }

std::chrono::nanoseconds LiveClock::monotonic() const {
    // CLOCK_BOOTTIME goes on counting while the machine is suspended, unlike CLOCK_MONOTONIC.
    timespec spec{};
    clock_gettime(CLOCK_BOOTTIME, &spec);
    return std::chrono::seconds(spec.tv_sec) + std::chrono::nanoseconds(spec.tv_nsec);
}

const LiveClock& LiveClock::shared() {
    static const LiveClock clock;
    return clock;
}

} // namespace tarnwell
