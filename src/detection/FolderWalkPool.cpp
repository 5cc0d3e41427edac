#include "detection/FolderWalkPool.h"

#include "platform/ThreadPriority.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tarnwell {

namespace {

std::atomic<bool> stopping{false};

class WalkThreads {
public:
    // Two walks may overlap (the sampling loop and the Storage settings); more would only contend for
    // the same disk.
    static constexpr std::size_t threadCount = 2;

    void enqueue(std::function<void()> work) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            // Threads start when first needed and then stay, so each is lowered exactly once. None is
            // ever joined: one may wait on a folder that no longer answers as the process ends.
            if (started_ < threadCount && queue_.size() > idle_) {
                std::thread([this] { runWorker(); }).detach();
                ++started_;
            }
        }
        wake_.notify_one();
    }

    // At exit: walks under way end early and the waiting threads end; nothing waits for either.
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping = true;
        }
        wake_.notify_all();
    }

private:
    void runWorker() {
        lowerThisThreadPriority(folderWalkNiceValue);
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            wake_.wait(lock, [this] { return !queue_.empty() || stopping; });
            --idle_;
            if (stopping)
                return;
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            // What the work holds goes before the next is taken.
            work = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::size_t started_ = 0;
    std::size_t idle_ = 0;
};

// Stops the walks as the process ends, without waiting for them.
struct StopAtExit {
    WalkThreads* threads;
    ~StopAtExit() { threads->stop(); }
};

WalkThreads& walkThreads() {
    // Never destroyed: a thread still in a walk as the process ends may use it until the process is gone.
    static WalkThreads* const threads = new WalkThreads;
    static const StopAtExit stopAtExit{threads};
    return *threads;
}

} // namespace

void enqueueFolderWalk(std::function<void()> work) {
    walkThreads().enqueue(std::move(work));
}

bool folderWalksStopping() {
    return stopping.load(std::memory_order_relaxed);
}

} // namespace tarnwell
