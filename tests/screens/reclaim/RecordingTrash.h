/*
 * Stands in for the model actions in tests: each trash() call records the ids asked for and
 * returns a future that stays open until the test calls finish().
 */
#pragma once

#include "actions/ModelActions.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <deque>
#include <memory>

namespace tarnwell::testing {

// Moves to the Trash that finish when the test says so, with the outcome it gives.
class RecordingTrash : public ModelActionService {
public:
    PrimaryModelAction primaryAction(const DetectedModel&) const override { return PrimaryModelAction::none; }
    // A default-constructed QFuture is already cancelled and holds no result.
    QFuture<ActionOutcome> unload(const DetectedModel&) override { return {}; }
    QFuture<ActionOutcome> quit(const DetectedModel&) override { return {}; }
    QFuture<ActionOutcome> reveal(const DetectedModel&) override { return {}; }
    QFuture<TrashOutcome> trash(const QList<DetectedModel>& models) override {
        QStringList ids;
        for (const DetectedModel& model : models)
            ids.append(model.id);
        asked.append(ids);
        auto promise = std::make_shared<QPromise<TrashOutcome>>();
        promise->start();
        pending.push_back(promise);
        return promise->future();
    }
    // Answers the oldest open trash() call first. One must be pending, since front() on an empty
    // deque is undefined.
    void finish(const TrashOutcome& outcome) {
        auto promise = pending.front();
        // Taken off the queue before it finishes, so code reacting to the result sees just the
        // calls still open.
        pending.pop_front();
        promise->addResult(outcome);
        promise->finish();
    }
    QList<QStringList> asked;
    std::deque<std::shared_ptr<QPromise<TrashOutcome>>> pending;
};

} // namespace tarnwell::testing
