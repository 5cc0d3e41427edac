#include "detection/FolderWalkGate.h"

#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

namespace tarnwell {

// Shared with every walk's thread, so a walk that returns after the gate is gone still has somewhere
// to say so.
struct FolderWalkGate::State {
    // A thread whose walk returned, waiting for the next one; it lives on that thread.
    struct IdleWalker {
        std::condition_variable wake;
        // Set by begin() when it hands the thread a walk.
        std::function<void()> run;
        std::shared_ptr<Ticket> ticket;
    };

    explicit State(const Limits& limits) : idleLifetime(limits.idleWalkerLifetime), maxIdle(limits.maxIdleWalkers) {}

    std::mutex mutex;
    std::condition_variable finished;
    // Walks given up on that have not returned yet, by folder.
    QHash<QString, int> heldUp;
    int heldUpCount = 0;
    // When each folder last did not answer, on the count below.
    QHash<QString, quint64> missedAt;
    quint64 misses = 0;
    // The threads waiting for a walk, the one that walked last at the back.
    std::vector<IdleWalker*> idle;
    const std::chrono::milliseconds idleLifetime;
    const int maxIdle;
    // The gate is gone: no thread waits for another walk.
    bool closed = false;

    void noteMissed(const QString& folder) { missedAt.insert(folder, ++misses); }

    // A walker thread: runs its walk, then waits for the next one a while before it ends.
    static void serve(std::shared_ptr<State> state, std::function<void()> run, std::shared_ptr<Ticket> ticket);
};

struct FolderWalkGate::Ticket {
    QString folder;
    // Both guarded by State::mutex.
    bool done = false;
    bool givenUp = false;
};

void FolderWalkGate::State::serve(std::shared_ptr<State> state, std::function<void()> run,
                                  std::shared_ptr<Ticket> ticket) {
    pthread_setname_np(pthread_self(), "tarnwell.walk");
    IdleWalker self;
    while (true) {
        try {
            run();
        } catch (...) {
            // A walk that fails has found nothing; its result stays empty.
        }
        // What the walk holds goes with it, not with the thread that waits for the next.
        run = nullptr;
        std::unique_lock lock(state->mutex);
        ticket->done = true;
        if (ticket->givenUp) {
            if (--state->heldUp[ticket->folder] <= 0)
                state->heldUp.remove(ticket->folder);
            --state->heldUpCount;
        }
        ticket.reset();
        state->finished.notify_all();
        if (state->closed || int(state->idle.size()) >= state->maxIdle)
            return;
        state->idle.push_back(&self);
        self.wake.wait_for(lock, state->idleLifetime, [&] { return self.run || state->closed; });
        if (!self.run) {
            // Not handed a walk in time (or the gate is gone): no longer offered to one.
            std::erase(state->idle, &self);
            return;
        }
        run = std::exchange(self.run, nullptr);
        ticket = std::exchange(self.ticket, nullptr);
    }
}

FolderWalkGate::FolderWalkGate(Limits limits) : limits_(limits), state_(std::make_shared<State>(limits_)) {}

// Held-up walks keep the state alive themselves; nothing waits for them here. The threads waiting for a
// walk end.
FolderWalkGate::~FolderWalkGate() {
    const std::lock_guard lock(state_->mutex);
    state_->closed = true;
    for (State::IdleWalker* walker : state_->idle)
        walker->wake.notify_one();
    state_->idle.clear();
}

std::shared_ptr<FolderWalkGate::Ticket> FolderWalkGate::begin(const QString& folder, std::function<void()> run) {
    auto ticket = std::make_shared<Ticket>();
    ticket->folder = folder;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->heldUp.value(folder) > 0 || state_->heldUpCount >= limits_.maxHeldUpWalks) {
            state_->noteMissed(folder);
            return nullptr;
        }
        if (!state_->idle.empty()) {
            State::IdleWalker* walker = state_->idle.back();
            state_->idle.pop_back();
            walker->run = std::move(run);
            walker->ticket = ticket;
            walker->wake.notify_one();
            return ticket;
        }
    }
    try {
        std::thread(&State::serve, state_, std::move(run), ticket).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the folder is not walked this time.
        const std::lock_guard lock(state_->mutex);
        state_->noteMissed(folder);
        return nullptr;
    }
    return ticket;
}

bool FolderWalkGate::end(Ticket& ticket, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    state_->finished.wait_until(lock, deadline, [&ticket] { return ticket.done; });
    if (ticket.done)
        return true;
    ticket.givenUp = true;
    ++state_->heldUp[ticket.folder];
    ++state_->heldUpCount;
    state_->noteMissed(ticket.folder);
    return false;
}

quint64 FolderWalkGate::mark() const {
    const std::lock_guard lock(state_->mutex);
    return state_->misses;
}

QStringList FolderWalkGate::notAnsweringSince(quint64 mark) const {
    QStringList folders;
    {
        const std::lock_guard lock(state_->mutex);
        for (auto it = state_->missedAt.cbegin(); it != state_->missedAt.cend(); ++it) {
            if (it.value() > mark)
                folders.append(it.key());
        }
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

} // namespace tarnwell
