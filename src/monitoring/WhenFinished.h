#pragma once

#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace tarnwell {

// Runs `handler(future)` on `context`'s thread once `future` has finished, cancelled or not, and
// drops it when `context` is destroyed first. Qt 6.4's QFuture::then(context, ...) asserts instead
// when the context is gone by the time the future finishes, so long-lived watches go through a
// QFutureWatcher owned by the context.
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

} // namespace tarnwell
