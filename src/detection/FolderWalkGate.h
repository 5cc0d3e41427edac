#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwell {

// Runs the walks of model folders so that a folder that stops answering holds up its own walk and
// nothing else. A network or FUSE folder whose server is gone can block a thread in the kernel for good
// (an open, a listing, a status), and no time-out reaches it there. So each walk runs on a thread of its
// own and its caller waits for it within a time limit. A walk that misses the limit is left to return
// whenever it can, and its folder does not answer: further walks of it are refused at once until the
// held-up walk returns, so a folder that hangs holds one thread per walker, however many scans follow,
// and no more than `maxHeldUpWalks` walks are ever held up at once (past that, new walks are refused).
// A thread whose walk returned waits for the next walk (at most `maxIdleWalkers` of them, each for
// `idleWalkerLifetime`), so the scans of every sample do not start and end dozens of threads each.
//
// A walk's result is nothing when its folder does not answer. Which folders did not answer is kept
// apart, for whoever gathers a scan: notAnsweringSince() tells the folders refused or given up on since a
// mark(). Thread-safe; the engine's parts hold one for every scan.
class FolderWalkGate {
public:
    // Long enough for a first walk of a large library on a cold disk; a folder that answers later comes
    // back at the next scan after its walk returns.
    static constexpr std::chrono::milliseconds defaultTimeLimit{10'000};
    static constexpr int defaultMaxHeldUpWalks = 16;
    // Longer than the longest time between two samples.
    static constexpr std::chrono::milliseconds defaultIdleWalkerLifetime{360'000};
    // More than the walks of one scan that run at once.
    static constexpr int defaultMaxIdleWalkers = 64;

    struct Limits {
        std::chrono::milliseconds timeLimit = defaultTimeLimit;
        int maxHeldUpWalks = defaultMaxHeldUpWalks;
        std::chrono::milliseconds idleWalkerLifetime = defaultIdleWalkerLifetime;
        int maxIdleWalkers = defaultMaxIdleWalkers;
    };

    FolderWalkGate() : FolderWalkGate(Limits{}) {}
    explicit FolderWalkGate(Limits limits);
    ~FolderWalkGate();
    FolderWalkGate(const FolderWalkGate&) = delete;
    FolderWalkGate& operator=(const FolderWalkGate&) = delete;

    const Limits& limits() const { return limits_; }

    // Runs `walk(folder)` for every folder, each on a thread of its own, all at once, and waits for them
    // within one time limit. The results come in the folders' order, nothing for a folder that did not
    // answer. `walk` is copied to each thread and may outlive this call: it must own what it uses.
    template <typename Result, typename Walk>
    QList<std::optional<Result>> walkEach(const QStringList& folders, const Walk& walk);

    // The present place in the gate's record of folders that did not answer.
    quint64 mark() const;
    // The folders whose walk was refused or given up on after `mark`, each once, in path order.
    QStringList notAnsweringSince(quint64 mark) const;

private:
    struct State;
    struct Ticket;

    // Starts `run` as a walk of `folder` on a thread of its own (one whose last walk returned, else a new
    // one); nothing when the walk is refused.
    std::shared_ptr<Ticket> begin(const QString& folder, std::function<void()> run);
    // Whether the ticket's walk finished before `deadline`; a walk that did not is given up on.
    bool end(Ticket& ticket, std::chrono::steady_clock::time_point deadline);

    Limits limits_;
    std::shared_ptr<State> state_;
};

template <typename Result, typename Walk>
QList<std::optional<Result>> FolderWalkGate::walkEach(const QStringList& folders, const Walk& walk) {
    std::vector<std::shared_ptr<std::optional<Result>>> results;
    std::vector<std::shared_ptr<Ticket>> tickets;
    results.reserve(std::size_t(folders.size()));
    tickets.reserve(std::size_t(folders.size()));
    for (const QString& folder : folders) {
        auto result = std::make_shared<std::optional<Result>>();
        tickets.push_back(begin(folder, [result, walk, folder] { *result = walk(folder); }));
        results.push_back(std::move(result));
    }
    const auto deadline = std::chrono::steady_clock::now() + limits_.timeLimit;
    QList<std::optional<Result>> answered;
    answered.reserve(folders.size());
    for (std::size_t index = 0; index < tickets.size(); ++index) {
        // A result is read only once its walk has finished, which end() saw under the gate's lock.
        if (tickets[index] && end(*tickets[index], deadline))
            answered.append(std::move(*results[index]));
        else
            answered.append(std::nullopt);
    }
    return answered;
}

// The same through a gate when there is one, else each walk in turn on this thread (a walker used on
// its own, in a tool or a test).
template <typename Result, typename Walk>
QList<std::optional<Result>> walkEachFolder(FolderWalkGate* gate, const QStringList& folders, const Walk& walk) {
    if (gate)
        return gate->walkEach<Result>(folders, walk);
    QList<std::optional<Result>> results;
    results.reserve(folders.size());
    for (const QString& folder : folders)
        results.append(std::optional<Result>(walk(folder)));
    return results;
}

} // namespace tarnwell
