#pragma once

#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <type_traits>

namespace tarnwell {

// The background threads for long disk work (model folder sizes). The pool owns its two threads and
// lowers their scheduling priority once, when each starts, so a walk of a large model library never
// competes with the interface. Work is handed over through a promise rather than QtConcurrent: a
// caller that waits on the future blocks until a pool thread has run the walk, instead of Qt running
// the walk on the waiting thread (which would leave that thread at the lower priority for good). The
// threads are never joined, so whatever one waits on cannot hold up the exit; work that looks at a
// folder still does so only through the walk gate (FolderWalkGate), within its time limit.
void enqueueFolderWalk(std::function<void()> work);

// Runs `walk` on a folder-walk thread; the future finishes with its result.
template <typename Walk>
auto runFolderWalk(Walk walk) -> QFuture<std::invoke_result_t<Walk&>> {
    using Result = std::invoke_result_t<Walk&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    enqueueFolderWalk([promise, walk = std::move(walk)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            walk();
        } else {
            promise->addResult(walk());
        }
        promise->finish();
    });
    return future;
}

// The nice value the walk threads run at.
inline constexpr int folderWalkNiceValue = 10;

// True once the process is shutting down: walks stop early.
bool folderWalksStopping();

} // namespace tarnwell
