#include "detection/FolderWalkPool.h"

#include "platform/ThreadPriority.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwell {

namespace {

std::atomic<bool> stopping{false};

class WalkThreads {
public:
    // Two walks may overlap (the sampling loop and the Storage settings); more would only contend for
    // the same disk.
    static constexpr std::size_t threadCount = 2;

    ~WalkThreads() {
        {
            const std::lock_guard lock(mutex_);
            stopping = true;
        }
        wake_.notify_all();
        // Work still queued runs now and ends early, so every future finishes.
        for (std::thread& thread : threads_)
            thread.join();
    }

    void enqueue(std::function<void()> work) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            // Threads start when first needed and then stay, so each is lowered exactly once.
            if (threads_.size() < threadCount && queue_.size() > idle_)
                threads_.emplace_back([this] { runWorker(); });
        }
        wake_.notify_one();
    }

private:
    void runWorker() {
        lowerThisThreadPriority(folderWalkNiceValue);
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            wake_.wait(lock, [this] { return !queue_.empty() || stopping; });
            --idle_;
            if (queue_.empty())
                return;
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
};

WalkThreads& walkThreads() {
    static WalkThreads threads;
    return threads;
}

} // namespace

void enqueueFolderWalk(std::function<void()> work) {
    walkThreads().enqueue(std::move(work));
}

bool folderWalksStopping() {
    return stopping.load(std::memory_order_relaxed);
}

} // namespace tarnwell
