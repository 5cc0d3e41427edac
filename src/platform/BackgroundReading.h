#pragma once

#include <QFuture>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <utility>

namespace tarnwell {

// The last answer of a reading that may block for a while (a call over D-Bus to a slow or stuck
// service, a file on a sleeping disk), kept fresh by readings on a worker thread. A caller on the main
// thread never waits: `last` answers at once with what the latest finished reading gave (the fallback
// before the first) and starts a new reading; `fresh` gives a future of a new reading. One reading runs
// at a time; asking while one runs joins it. The reading function must not refer to the object that
// owns this: a reading may still run after the owner is gone.
template <typename T>
class BackgroundReading {
public:
    BackgroundReading(T fallback, std::function<T()> read)
        : state_(std::make_shared<State>(std::move(fallback), std::move(read))) {}

    T last() const {
        (void)fresh();
        const QMutexLocker locker(&state_->mutex);
        return state_->value;
    }

    QFuture<T> fresh() const {
        const QMutexLocker locker(&state_->mutex);
        if (state_->running.isValid() && !state_->running.isFinished())
            return state_->running;
        state_->running = QtConcurrent::run(QThreadPool::globalInstance(), [state = state_] {
            const T value = state->read();
            const QMutexLocker finished(&state->mutex);
            state->value = value;
            return value;
        });
        return state_->running;
    }

private:
    struct State {
        State(T fallback, std::function<T()> reader) : value(std::move(fallback)), read(std::move(reader)) {}
        QMutex mutex;
        T value;
        const std::function<T()> read;
        QFuture<T> running;
    };
    std::shared_ptr<State> state_;
};

} // namespace tarnwell
