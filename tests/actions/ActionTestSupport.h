/*
 * Helpers for testing asynchronous actions: two waits that keep the event loop turning until a
 * future finishes, and a diagnostics sink that stores messages for later checks.
 */
#pragma once

#include "actions/ModelActions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QMutex>
#include <QStringList>

namespace tarnwell::testing {

// Spins the event loop until the future finishes (at most `timeoutMs`), then returns its value.
template <typename T> T awaitResult(QFuture<T> future, int timeoutMs = 10000) {
    const QDeadlineTimer deadline(timeoutMs);
    // Blocking here instead would stall work that needs this thread's event loop. The 10 ms limit
    // on each turn lets the deadline be checked again.
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // qFatal ends the whole test program; going on would block in result() without a time limit.
    if (!future.isFinished())
        qFatal("future did not finish in time");
    return future.result();
}

// Separate from awaitResult because a void future has no value to return.
inline void awaitDone(QFuture<void> future, int timeoutMs = 10000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!future.isFinished())
        qFatal("future did not finish in time");
}

// One mutex guards both lists, so messages may arrive from other threads while a test reads.
class RecordingDiagnostics : public ActionDiagnostics {
public:
    void breadcrumb(const QString& message) override {
        const QMutexLocker lock(&mutex_);
        breadcrumbs_.append(message);
    }
    void nonFatal(const QString& message) override {
        const QMutexLocker lock(&mutex_);
        nonFatals_.append(message);
    }
    QStringList breadcrumbs() const {
        const QMutexLocker lock(&mutex_);
        // Returns a copy made under the lock, so later messages don't change what the caller
        // holds.
        return breadcrumbs_;
    }
    QStringList nonFatals() const {
        const QMutexLocker lock(&mutex_);
        return nonFatals_;
    }

private:
    mutable QMutex mutex_;
    QStringList breadcrumbs_;
    QStringList nonFatals_;
};

} // namespace tarnwell::testing
