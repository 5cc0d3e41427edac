#include "FakeClock.h"

#include <QMutexLocker>

namespace tarnwell::testing {

FakeClock::FakeClock(QDateTime start) : wall_(std::move(start)) {}

QDateTime FakeClock::now() const {
    QMutexLocker lock(&mutex_);
    return wall_;
}

std::chrono::nanoseconds FakeClock::monotonic() const {
    QMutexLocker lock(&mutex_);
    return monotonic_;
}

void FakeClock::advance(std::chrono::milliseconds by) {
    QMutexLocker lock(&mutex_);
    wall_ = wall_.addMSecs(by.count());
    monotonic_ += by;
}

void FakeClock::advanceSeconds(double seconds) { advance(std::chrono::milliseconds(qint64(seconds * 1000.0))); }

void FakeClock::setWallTime(const QDateTime& wallTime) {
    QMutexLocker lock(&mutex_);
    wall_ = wallTime;
}

} // namespace tarnwell::testing
