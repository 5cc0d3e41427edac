#pragma once

#include <QHash>
#include <QMutex>
#include <QPair>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace tarnwell {

// Whether a file-system time stamp (nanoseconds since the epoch) lies within `settle` of now, or after
// it. A file or folder changed that recently may change again within the same clock tick without its
// time stamp moving, so what was read from it is not kept.
inline bool isTooFresh(qint64 stampNs, std::chrono::nanoseconds settle) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return stampNs > qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec - settle.count();
}

// What was read from files or folders, kept across scans by their place on disk (device and inode)
// together with the stamp they had (times, size): an answer is handed out again only while the stamp
// is the same. Thread-safe: the adapters of a scan run at the same time and share one.
//
// Answers not asked for within `retention` are dropped, and the weight of what is kept never exceeds
// `maxWeight` (the least recently used go first), so places that went away do not stay in memory.
template <typename Stamp, typename Value> class StampedCache {
public:
    using Key = QPair<quint64, quint64>;
    struct Limits {
        // Nothing read from a place stamped less than this before now is kept (see isTooFresh).
        std::chrono::nanoseconds settle = std::chrono::seconds(2);
        std::chrono::nanoseconds retention = std::chrono::minutes(30);
        qsizetype maxWeight = 1'000'000;
    };

    StampedCache(Limits limits, std::function<qsizetype(const Value&)> weightOf)
        : limits_(limits), weightOf_(std::move(weightOf)) {}

    static Key keyOf(dev_t device, ino_t inode) { return {quint64(device), quint64(inode)}; }

    // The answer kept for the place while it still has this stamp.
    std::optional<Value> find(const Key& key, const Stamp& stamp) {
        QMutexLocker lock(&mutex_);
        const auto slot = slots_.find(key);
        if (slot == slots_.end() || !(slot->stamp == stamp))
            return std::nullopt;
        slot->lastUsed = monotonicNow();
        return slot->value;
    }

    // Keeps what was read from the place, whose stamp was `stamp` before the reading began and whose
    // latest time stamp is `freshestNs`.
    void keep(const Key& key, const Stamp& stamp, qint64 freshestNs, Value value) {
        if (isTooFresh(freshestNs, limits_.settle))
            return;
        const qsizetype weight = weightOf_(value);
        QMutexLocker lock(&mutex_);
        const std::chrono::nanoseconds now = monotonicNow();
        Slot& slot = slots_[key];
        keptWeight_ += weight - slot.weight;
        slot = Slot{stamp, std::move(value), weight, now};
        if (keptWeight_ > limits_.maxWeight || now - lastPrune_ >= pruneInterval())
            pruneLocked(now);
    }

    // How many times the caller read a place anew: what tests and benchmarks count.
    void countRead() {
        QMutexLocker lock(&mutex_);
        ++reads_;
    }
    quint64 readCount() const {
        QMutexLocker lock(&mutex_);
        return reads_;
    }
    qsizetype keptWeight() const {
        QMutexLocker lock(&mutex_);
        return keptWeight_;
    }

private:
    struct Slot {
        Stamp stamp;
        Value value;
        qsizetype weight = 0;
        std::chrono::nanoseconds lastUsed{0};
    };

    static std::chrono::nanoseconds monotonicNow() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    std::chrono::nanoseconds pruneInterval() const {
        return std::min<std::chrono::nanoseconds>(limits_.retention, std::chrono::minutes(1));
    }

    void pruneLocked(std::chrono::nanoseconds now) {
        lastPrune_ = now;
        for (auto slot = slots_.begin(); slot != slots_.end();) {
            if (now - slot->lastUsed > limits_.retention) {
                keptWeight_ -= slot->weight;
                slot = slots_.erase(slot);
            } else {
                ++slot;
            }
        }
        if (keptWeight_ <= limits_.maxWeight)
            return;
        std::vector<std::pair<std::chrono::nanoseconds, Key>> byLastUse;
        byLastUse.reserve(std::size_t(slots_.size()));
        for (auto slot = slots_.cbegin(); slot != slots_.cend(); ++slot)
            byLastUse.emplace_back(slot->lastUsed, slot.key());
        std::sort(byLastUse.begin(), byLastUse.end());
        for (const auto& entry : byLastUse) {
            if (keptWeight_ <= limits_.maxWeight)
                break;
            keptWeight_ -= slots_.value(entry.second).weight;
            slots_.remove(entry.second);
        }
    }

    const Limits limits_;
    const std::function<qsizetype(const Value&)> weightOf_;
    mutable QMutex mutex_;
    QHash<Key, Slot> slots_;
    qsizetype keptWeight_ = 0;
    std::chrono::nanoseconds lastPrune_{0};
    quint64 reads_ = 0;
};

} // namespace tarnwell
