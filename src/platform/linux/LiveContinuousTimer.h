#pragma once

#include "platform/ContinuousTimer.h"

class QSocketNotifier;
class QTimer;

namespace tarnwell {

// A timerfd on CLOCK_BOOTTIME watched by a QSocketNotifier on the owning thread's event loop. Should
// the kernel refuse the timerfd, a precise QTimer stands in (it does not count time spent suspended).
class LiveContinuousTimer : public ContinuousTimer {
    Q_OBJECT

public:
    explicit LiveContinuousTimer(QObject* parent = nullptr);
    ~LiveContinuousTimer() override;

    void start(std::chrono::nanoseconds delay) override;
    void stop() override;
    bool isActive() const override { return active_; }

private:
    void expired();

    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* fallback_ = nullptr;
    bool active_ = false;
};

} // namespace tarnwell
