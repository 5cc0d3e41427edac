#include "monitoring/FreedMemoryPacer.h"

namespace tarnwell {

void FreedMemoryPacer::released(bool atOnce) {
    QMutexLocker lock(&mutex_);
    released_ = true;
    atOnce_ = atOnce_ || atOnce;
}

bool FreedMemoryPacer::due(std::chrono::nanoseconds now) {
    QMutexLocker lock(&mutex_);
    if (!released_)
        return false;
    // A clock that went back (it should not) counts as past the gap rather than holding back for good.
    if (!atOnce_ && lastHandedBack_ && now >= *lastHandedBack_ && now - *lastHandedBack_ < minimumGap)
        return false;
    lastHandedBack_ = now;
    released_ = false;
    atOnce_ = false;
    return true;
}

} // namespace tarnwell
