#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

namespace tarnwell {

// The project's one asynchronous idiom: work runs as a QFuture on a thread pool, and its result comes
// back to the receiver's thread through whenFinished(receiver, future, handler).

// Runs `handler(future)` on `context`'s thread once `future` has finished, cancelled or not, and
// drops it when `context` is destroyed first. Qt 6.4's QFuture::then(context, ...) asserts instead
// when the context is gone by the time the future finishes, so watches go through a QFutureWatcher
// owned by the context.
template <typename T, typename Handler>
void whenFinished(QObject* context, QFuture<T> future, Handler&& handler) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, handler = std::forward<Handler>(handler)]() mutable {
                         watcher->deleteLater();
                         handler(watcher->future());
                     });
    watcher->setFuture(std::move(future));
}

// Lets go of `list` on a pool thread when this is its last reference: freeing a list of thousands of
// models costs milliseconds the window should not wait for. A list still shared only loses a reference.
// With `afterward`, that thread runs it once the list is freed (only when the list was let go of).
template <typename List, typename Afterward>
void releaseOnWorker(List list, Afterward afterward) {
    if (list.isEmpty() || !list.isDetached())
        return;
    QThreadPool::globalInstance()->start([dropped = std::move(list), afterward = std::move(afterward)]() mutable {
        dropped = {};
        afterward();
    });
}
template <typename List>
void releaseOnWorker(List list) {
    releaseOnWorker(std::move(list), [] {});
}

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
