#include "detection/FolderWalkGate.h"

#include "detection/FolderWalkPool.h"
#include "platform/ThreadPriority.h"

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
    struct KeptAnswer {
        std::shared_ptr<const void> answer;
        // When it was last given or recalled.
        std::chrono::steady_clock::time_point at;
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
    // The threads waiting for a walk, at the usual priority and lowered, the one that walked last at the
    // back of each.
    std::vector<IdleWalker*> idle[2];
    const std::chrono::milliseconds idleLifetime;
    const int maxIdle;
    // The last answers of the call sites that recall them, by site and folder; one not given or recalled
    // for an idle walker's lifetime (longer than the longest time between two samples) goes.
    QHash<std::pair<const void*, QString>, KeptAnswer> kept;
    std::chrono::steady_clock::time_point lastSweep = std::chrono::steady_clock::now();
    // The gate is closed: no walk starts, no caller waits, no thread waits for another walk.
    bool closed = false;

    void noteMissed(const QString& folder) { missedAt.insert(folder, ++misses); }
    int idleCount() const { return int(idle[0].size() + idle[1].size()); }

    // A walker thread: runs its walk, then waits for the next one a while before it ends.
    static void serve(std::shared_ptr<State> state, std::function<void()> run, std::shared_ptr<Ticket> ticket,
                      bool lowered);
};

struct FolderWalkGate::Ticket {
    QString folder;
    // Both guarded by State::mutex.
    bool done = false;
    // Counted among the held-up walks until it returns.
    bool givenUp = false;
};

void FolderWalkGate::State::serve(std::shared_ptr<State> state, std::function<void()> run,
                                  std::shared_ptr<Ticket> ticket, bool lowered) {
    pthread_setname_np(pthread_self(), "tarnwell.walk");
    // Once, as it starts: a thread lowered stays so and serves lowered walks only.
    if (lowered)
        lowerThisThreadPriority(folderWalkNiceValue);
    IdleWalker self;
    std::vector<IdleWalker*>& idle = state->idle[lowered ? 1 : 0];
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
        if (state->closed || state->idleCount() >= state->maxIdle)
            return;
        idle.push_back(&self);
        self.wake.wait_for(lock, state->idleLifetime, [&] { return self.run || state->closed; });
        if (!self.run) {
            // Not handed a walk in time (or the gate is gone): no longer offered to one.
            std::erase(idle, &self);
            return;
        }
        run = std::exchange(self.run, nullptr);
        ticket = std::exchange(self.ticket, nullptr);
    }
}

FolderWalkGate::FolderWalkGate(Limits limits) : limits_(limits), state_(std::make_shared<State>(limits_)) {}

// Held-up walks keep the state alive themselves; nothing waits for them here.
FolderWalkGate::~FolderWalkGate() {
    close();
}

void FolderWalkGate::close() {
    const std::lock_guard lock(state_->mutex);
    state_->closed = true;
    // The threads waiting for a walk end, and so does every wait for one.
    for (std::vector<State::IdleWalker*>& idle : state_->idle) {
        for (State::IdleWalker* walker : idle)
            walker->wake.notify_one();
        idle.clear();
    }
    state_->finished.notify_all();
}

FolderWalkGate::Begun FolderWalkGate::begin(const QString& folder, std::function<void()> run, bool lowered) {
    auto ticket = std::make_shared<Ticket>();
    ticket->folder = folder;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->closed)
            return {};
        // Its own walk is held up: the folder does not answer.
        if (state_->heldUp.value(folder) > 0) {
            state_->noteMissed(folder);
            return {};
        }
        // Others' walks are: this one waits for no thread, and says nothing of its folder.
        if (state_->heldUpCount >= limits_.maxHeldUpWalks)
            return {nullptr, true};
        std::vector<State::IdleWalker*>& idle = state_->idle[lowered ? 1 : 0];
        if (!idle.empty()) {
            State::IdleWalker* walker = idle.back();
            idle.pop_back();
            walker->run = std::move(run);
            walker->ticket = ticket;
            walker->wake.notify_one();
            return {ticket};
        }
    }
    try {
        std::thread(&State::serve, state_, std::move(run), ticket, lowered).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the folder is not walked this time, and nothing is said of it.
        return {nullptr, true};
    }
    return {ticket};
}

bool FolderWalkGate::end(Ticket& ticket, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    state_->finished.wait_until(lock, deadline, [&] { return ticket.done || state_->closed; });
    if (ticket.done)
        return true;
    // Closing: the walk is left to return, naming nothing.
    if (state_->closed)
        return false;
    ticket.givenUp = true;
    ++state_->heldUp[ticket.folder];
    ++state_->heldUpCount;
    state_->noteMissed(ticket.folder);
    return false;
}

void FolderWalkGate::keepAnswer(const void* site, const QString& folder, std::shared_ptr<const void> answer) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<const void>> expired;
    {
        const std::lock_guard lock(state_->mutex);
        state_->kept.insert({site, folder}, {std::move(answer), now});
        if (now - state_->lastSweep < state_->idleLifetime)
            return;
        state_->lastSweep = now;
        for (auto it = state_->kept.begin(); it != state_->kept.end();) {
            if (now - it->at >= state_->idleLifetime) {
                expired.push_back(std::move(it->answer));
                it = state_->kept.erase(it);
            } else {
                ++it;
            }
        }
    }
    // What the expired answers hold goes outside the lock.
}

std::shared_ptr<const void> FolderWalkGate::recallAnswer(const void* site, const QString& folder) {
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->kept.find({site, folder});
    if (found == state_->kept.end())
        return nullptr;
    found->at = std::chrono::steady_clock::now();
    return found->answer;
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
