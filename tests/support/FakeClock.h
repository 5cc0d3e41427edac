#pragma once

#include "platform/Clock.h"

#include <QMutex>

namespace tarnwell::testing {

// A clock that moves only when told. Wall time and monotonic time advance together, unless
// setWallTime moves the wall clock alone (a user changing the clock).
class FakeClock : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));

    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;

    void advance(std::chrono::milliseconds by);
    void advanceSeconds(double seconds);
    void setWallTime(const QDateTime& wallTime);

private:
    mutable QMutex mutex_;
    QDateTime wall_;
    std::chrono::nanoseconds monotonic_{std::chrono::hours(1)};
};

} // namespace tarnwell::testing
