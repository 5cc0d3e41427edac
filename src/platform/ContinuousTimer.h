#pragma once

#include <QObject>

#include <chrono>

namespace tarnwell {

// A one-shot timer whose wait is measured on a clock that keeps counting while the machine is
// suspended. A deadline that passed during suspend fires as soon as the machine wakes, where a plain
// QTimer (CLOCK_MONOTONIC) would stretch the wait by the time spent asleep.
class ContinuousTimer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Arms the timer to fire once, `delay` from now. Arming again replaces the pending deadline.
    virtual void start(std::chrono::nanoseconds delay) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

Q_SIGNALS:
    void timeout();
};

} // namespace tarnwell
