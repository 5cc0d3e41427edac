#pragma once

#include "detection/ModelFolderSize.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include <sys/resource.h>
#include <unistd.h>

namespace tarnwell::testing {

// The file system, but every look at or below `hung` waits until the test lets it go, as a folder on a
// network mount whose server is gone does (bounded, so a test that waits on it fails rather than hangs).
// It keeps how often it was entered, whether any look came from the main thread, and the priority each
// walk ran at.
class HangingFolderLooks : public LiveModelFolderLooks {
public:
    static constexpr std::chrono::seconds longestHang{60};

    explicit HangingFolderLooks(QString hung = {}) : hung_(std::move(hung)) {}
    ~HangingFolderLooks() override { letGo(); }

    FolderPlace place(const QString& path) const override {
        look(path);
        return LiveModelFolderLooks::place(path);
    }
    FolderCount count(const QString& path, bool everyEntry) const override {
        look(path);
        {
            const std::lock_guard lock(state_->mutex);
            state_->walkNiceValues.append(getpriority(PRIO_PROCESS, id_t(gettid())));
        }
        return LiveModelFolderLooks::count(path, everyEntry);
    }

    void letGo() {
        if (!state_->letGo.exchange(true))
            state_->release.set_value();
    }
    int entered() const { return state_->entered; }
    bool lookedOnMainThread() const { return state_->onMainThread; }
    QList<int> walkNiceValues() const {
        const std::lock_guard lock(state_->mutex);
        return state_->walkNiceValues;
    }

private:
    // Shared with the looks still held up when the test ends.
    struct State {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> letGo{false};
        std::atomic<int> entered{0};
        std::atomic<bool> onMainThread{false};
        mutable std::mutex mutex;
        QList<int> walkNiceValues;
    };

    void look(const QString& path) const {
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            state_->onMainThread = true;
        if (hung_.isEmpty() || !paths::isSameOrInside(path, hung_))
            return;
        ++state_->entered;
        const std::shared_ptr<State> state = state_;
        state->released.wait_for(longestHang);
    }

    QString hung_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace tarnwell::testing
