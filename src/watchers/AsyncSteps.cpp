#include "watchers/AsyncSteps.h"

namespace tarnwell {

namespace {

struct Sequence {
    QObject* context = nullptr;
    QList<AsyncStep> steps;
    qsizetype next = 0;
    QPromise<void> promise;
};

void advance(const std::shared_ptr<Sequence>& sequence) {
    while (sequence->next < sequence->steps.size()) {
        QFuture<void> waiting = sequence->steps[sequence->next++]();
        if (!waiting.isFinished()) {
            whenFinished(sequence->context, waiting, [sequence](const QFuture<void>&) { advance(sequence); });
            return;
        }
    }
    sequence->promise.finish();
}

} // namespace

QFuture<void> finishedFuture() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

QFuture<void> runInSequence(QObject* context, QList<AsyncStep> steps) {
    auto sequence = std::make_shared<Sequence>();
    sequence->context = context;
    sequence->steps = std::move(steps);
    sequence->promise.start();
    QFuture<void> future = sequence->promise.future();
    advance(sequence);
    return future;
}

} // namespace tarnwell
