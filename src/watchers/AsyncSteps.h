#pragma once

#include "platform/Async.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>

#include <functional>
#include <memory>

namespace tarnwell {

// One step of an asynchronous pass: it does its work and returns a future to wait for (or a finished
// one).
using AsyncStep = std::function<QFuture<void>()>;

// A future that has already finished.
QFuture<void> finishedFuture();

// Runs the steps one after another on `context`'s thread and finishes the returned future after the
// last. A step whose future has already finished is followed at once, without a turn of the event loop,
// so a pass runs straight through until its first real wait. Each step runs only when the one before it
// has finished, so it reads the state of that moment. When `context` is destroyed while waiting, the
// remaining steps are dropped and the future is cancelled.
QFuture<void> runInSequence(QObject* context, QList<AsyncStep> steps);

// Runs `handler(result)` on `context`'s thread once `future` has a result (a cancelled future gives
// none, and the handler is passed over), then finishes the returned future.
template <typename T, typename Handler>
QFuture<void> afterResult(QObject* context, QFuture<T> future, Handler&& handler) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> finished = promise->future();
    whenFinished(context, std::move(future),
                 [promise, handler = std::forward<Handler>(handler)](const QFuture<T>& done) mutable {
                     if (done.resultCount() > 0)
                         handler(done.result());
                     promise->finish();
                 });
    return finished;
}

} // namespace tarnwell
