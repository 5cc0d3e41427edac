#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace tarnwell {

// The project's one asynchronous idiom: work runs as a QFuture on a thread pool, and results come back
// to the main thread with QFuture::then(contextObject, ...).
//
// A SerialQueue runs its work one item at a time, in submission order, on a thread of its own. It
// stands for the serial queues and actors of the design: whatever it guards is touched only from its
// work items, so it needs no further lock.
class SerialQueue {
public:
    explicit SerialQueue(const QString& name) : pool_(std::make_unique<QThreadPool>()) {
        pool_->setMaxThreadCount(1);
        pool_->setObjectName(name);
        pool_->setExpiryTimeout(-1);
    }
    ~SerialQueue() { pool_->waitForDone(); }
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    template <typename Function>
    auto submit(Function&& function) {
        return QtConcurrent::run(pool_.get(), std::forward<Function>(function));
    }

    // Blocks until every item submitted so far has run.
    void drain() { pool_->waitForDone(); }

private:
    std::unique_ptr<QThreadPool> pool_;
};

} // namespace tarnwell
