#include "detection/FolderWalkGate.h"

#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace tarnwell {

// Shared with every walk's thread, so a walk that returns after the gate is gone still has somewhere
// to say so.
struct FolderWalkGate::State {
    std::mutex mutex;
    std::condition_variable finished;
    // Walks given up on that have not returned yet, by folder.
    QHash<QString, int> heldUp;
    int heldUpCount = 0;
    // When each folder last did not answer, on the count below.
    QHash<QString, quint64> missedAt;
    quint64 misses = 0;

    void noteMissed(const QString& folder) { missedAt.insert(folder, ++misses); }
};

struct FolderWalkGate::Ticket {
    QString folder;
    // Both guarded by State::mutex.
    bool done = false;
    bool givenUp = false;
};

FolderWalkGate::FolderWalkGate(Limits limits) : limits_(limits), state_(std::make_shared<State>()) {}

// Held-up walks keep the state alive themselves; nothing waits for them here.
FolderWalkGate::~FolderWalkGate() = default;

std::shared_ptr<FolderWalkGate::Ticket> FolderWalkGate::begin(const QString& folder, std::function<void()> run) {
    auto ticket = std::make_shared<Ticket>();
    ticket->folder = folder;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->heldUp.value(folder) > 0 || state_->heldUpCount >= limits_.maxHeldUpWalks) {
            state_->noteMissed(folder);
            return nullptr;
        }
    }
    try {
        std::thread([state = state_, ticket, run = std::move(run)] {
            pthread_setname_np(pthread_self(), "tarnwell.walk");
            try {
                run();
            } catch (...) {
                // A walk that fails has found nothing; its result stays empty.
            }
            const std::lock_guard lock(state->mutex);
            ticket->done = true;
            if (ticket->givenUp) {
                if (--state->heldUp[ticket->folder] <= 0)
                    state->heldUp.remove(ticket->folder);
                --state->heldUpCount;
            }
            state->finished.notify_all();
        }).detach();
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
