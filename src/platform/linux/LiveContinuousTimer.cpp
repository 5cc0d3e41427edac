/*
 * Runs a one-shot timer on either a timerfd with its notifier or a QTimer. The constructor settles
 * which, and start and stop follow it by testing fallback_. Both ways end in expired, which emits
 * timeout only while active_ is set, so an expiry already on its way when stop is called is
 * dropped.
 */
#include "platform/linux/LiveContinuousTimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tarnwell {

LiveContinuousTimer::LiveContinuousTimer(QObject* parent) : ContinuousTimer(parent) {
    descriptor_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (descriptor_ >= 0) {
        notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            // Drain the expiry count so the descriptor stops being readable.
            std::uint64_t expirations = 0;
            ssize_t result = 0;
            do {
                result = ::read(descriptor_, &expirations, sizeof expirations);
            } while (result < 0 && errno == EINTR);
            // When the timer was set anew or disarmed after the notifier woke, the non-blocking
            // read finds no expiry and fails, and no timeout is due.
            if (result == ssize_t(sizeof expirations))
                expired();
        });
    } else {
        fallback_ = new QTimer(this);
        fallback_->setSingleShot(true);
        fallback_->setTimerType(Qt::PreciseTimer);
        connect(fallback_, &QTimer::timeout, this, &LiveContinuousTimer::expired);
    }
}

LiveContinuousTimer::~LiveContinuousTimer() {
    // The notifier is a child and outlives this destructor's body, so it must stop watching before
    // the descriptor is closed.
    if (notifier_)
        notifier_->setEnabled(false);
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void LiveContinuousTimer::start(std::chrono::nanoseconds delay) {
    // A zero value would disarm the timerfd, so the shortest wait is one nanosecond.
    const std::chrono::nanoseconds wait = std::max(delay, std::chrono::nanoseconds(1));
    active_ = true;
    if (fallback_) {
        // Rounded up so the timer is not asked to fire early: 1 ns becomes 1 ms.
        fallback_->start(std::chrono::ceil<std::chrono::milliseconds>(wait));
        return;
    }
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
    spec.it_value.tv_nsec = long((wait % std::chrono::seconds(1)).count());
    ::timerfd_settime(descriptor_, 0, &spec, nullptr);
}

void LiveContinuousTimer::stop() {
    active_ = false;
    if (fallback_) {
        fallback_->stop();
        return;
    }
    itimerspec disarmed{};
    ::timerfd_settime(descriptor_, 0, &disarmed, nullptr);
}

void LiveContinuousTimer::expired() {
    if (!active_)
        return;
    // Cleared before the signal, so a slot may call start again and leave the timer active.
    active_ = false;
    Q_EMIT timeout();
}

} // namespace tarnwell
