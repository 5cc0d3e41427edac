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
// held-up walk returns, so a folder that hangs holds one thread per walker, however many scans follow.
// No more than `maxHeldUpWalks` walks are ever held up at once: past that, no new walk starts, and a
// folder whose walk could not start is not said not to answer (its own walk did not fail): a walk that
// recalls its last answers (WalkOptions::recallsLastAnswer) gets the folder's last answer in its place.
// A thread whose walk returned waits for the next walk (at most `maxIdleWalkers` of them, each for
// `idleWalkerLifetime`), so the scans of every sample do not start and end dozens of threads each.
//
// A walk's result is nothing when its folder does not answer. Which folders did not answer is kept
// apart, for whoever gathers a scan: notAnsweringSince() tells the folders refused or given up on since a
// mark(). Thread-safe; the engine's parts hold one for every scan, and the folder sizes go through the
// same one.
class FolderWalkGate {
public:
    // Long enough for a first walk of a large library on a cold disk; a folder that answers later comes
    // back at the next scan after its walk returns.
    static constexpr std::chrono::milliseconds defaultTimeLimit{10'000};
    // Far more than the folders anyone keeps models in: each folder that hangs holds one walk, so only a
    // folder count no one configures reaches it, and the healthy folders still get their walks.
    static constexpr int defaultMaxHeldUpWalks = 128;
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

    // How the walks of one call run.
    struct WalkOptions {
        // How long the caller waits for them; none: the gate's time limit.
        std::optional<std::chrono::milliseconds> timeLimit = std::nullopt;
        // On threads lowered to folderWalkNiceValue, each lowered once as it starts and kept for such
        // walks, so a walk of a whole library (a folder's size) does not compete with the interface.
        bool lowered = false;
        // A folder's last answer to a walk of this call site stands in for a walk of it that cannot
        // start for want of a thread. Only for a walk whose result follows from its folder alone.
        bool recallsLastAnswer = false;

        // The options of a walk whose result follows from its folder alone.
        static WalkOptions recallingLastAnswer() {
            WalkOptions options;
            options.recallsLastAnswer = true;
            return options;
        }
    };

    FolderWalkGate() : FolderWalkGate(Limits{}) {}
    explicit FolderWalkGate(Limits limits);
    ~FolderWalkGate();
    FolderWalkGate(const FolderWalkGate&) = delete;
    FolderWalkGate& operator=(const FolderWalkGate&) = delete;

    const Limits& limits() const { return limits_; }

    // Runs `walk(folder)` for every folder, each on a thread of its own, all at once, and waits for them
    // within one time limit. The results come in the folders' order, nothing for a folder that did not
    // answer (or whose walk could not start, unless its last answer is recalled). `walk` is copied to each
    // thread and may outlive this call: it must own what it uses.
    template <typename Result, typename Walk>
    QList<std::optional<Result>> walkEach(const QStringList& folders, const Walk& walk,
                                          const WalkOptions& options = {});

    // The present place in the gate's record of folders that did not answer.
    quint64 mark() const;
    // The folders whose walk was refused or given up on after `mark`, each once, in path order.
    QStringList notAnsweringSince(quint64 mark) const;

    // Ends every wait for a walk at once, as a time limit would but naming no folder, and starts no walk
    // afterwards: whatever waits on the gate returns, so tearing down never waits on a folder.
    void close();

private:
    struct State;
    struct Ticket;
    // A walk started (its ticket), or not: `deferred` when only the want of a thread kept it back.
    struct Begun {
        std::shared_ptr<Ticket> ticket;
        bool deferred = false;
    };

    // Starts `run` as a walk of `folder` on a thread of its own (one whose last walk returned, else a new
    // one); no ticket when the walk is refused.
    Begun begin(const QString& folder, std::function<void()> run, bool lowered);
    // Whether the ticket's walk finished before `deadline`; a walk that did not is given up on.
    bool end(Ticket& ticket, std::chrono::steady_clock::time_point deadline);
    // The last answers of a call site, by folder, and the gate's own (type-erased) copy of them.
    void keepAnswer(const void* site, const QString& folder, std::shared_ptr<const void> answer);
    std::shared_ptr<const void> recallAnswer(const void* site, const QString& folder);
    // One mark per walk type, and so per call site: a lambda's type is its own.
    template <typename Walk> static const void* siteOf() {
        static const char site = 0;
        return &site;
    }

    Limits limits_;
    std::shared_ptr<State> state_;
};

template <typename Result, typename Walk>
QList<std::optional<Result>> FolderWalkGate::walkEach(const QStringList& folders, const Walk& walk,
                                                      const WalkOptions& options) {
    const void* const site = options.recallsLastAnswer ? siteOf<Walk>() : nullptr;
    std::vector<std::shared_ptr<std::optional<Result>>> results;
    std::vector<Begun> begun;
    results.reserve(std::size_t(folders.size()));
    begun.reserve(std::size_t(folders.size()));
    for (const QString& folder : folders) {
        auto result = std::make_shared<std::optional<Result>>();
        begun.push_back(begin(
            folder, [result, walk, folder] { *result = walk(folder); }, options.lowered));
        results.push_back(std::move(result));
    }
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit.value_or(limits_.timeLimit);
    QList<std::optional<Result>> answered;
    answered.reserve(folders.size());
    for (std::size_t index = 0; index < begun.size(); ++index) {
        const QString& folder = folders.at(qsizetype(index));
        // A result is read only once its walk has finished, which end() saw under the gate's lock.
        if (begun[index].ticket && end(*begun[index].ticket, deadline)) {
            if (site && *results[index])
                keepAnswer(site, folder, std::make_shared<const Result>(**results[index]));
            answered.append(std::move(*results[index]));
        } else if (site && begun[index].deferred) {
            const std::shared_ptr<const void> kept = recallAnswer(site, folder);
            answered.append(kept ? std::optional<Result>(*std::static_pointer_cast<const Result>(kept))
                                 : std::nullopt);
        } else {
            answered.append(std::nullopt);
        }
    }
    return answered;
}

// The same through a gate when there is one, else each walk in turn on this thread (a walker used on
// its own, in a tool or a test).
template <typename Result, typename Walk>
QList<std::optional<Result>> walkEachFolder(FolderWalkGate* gate, const QStringList& folders,
                                            const Walk& walk,
                                            const FolderWalkGate::WalkOptions& options = {}) {
    if (gate)
        return gate->walkEach<Result>(folders, walk, options);
    QList<std::optional<Result>> results;
    results.reserve(folders.size());
    for (const QString& folder : folders)
        results.append(std::optional<Result>(walk(folder)));
    return results;
}

} // namespace tarnwell
