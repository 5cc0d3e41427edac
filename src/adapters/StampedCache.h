#pragma once

#include "platform/Clock.h"
#include "platform/linux/LiveClock.h"

#include <QHashFunctions>
#include <QMutex>

#include <atomic>

#include <chrono>
#include <ctime>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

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
// `maxWeight`. Every walk meets its folders and files in the same order each scan, so a cache that made
// room for each new answer by dropping the least recently used would, once a walk no longer fits, drop
// every answer just before the walk asks for it again. So a new answer pushes out only answers nobody
// asked for within `protection` (places that went away, walks that no longer run); while everything kept
// is still asked for, the new answer is not kept, and every later walk still finds what was. Both kinds of
// dropping take the least recently used first, in constant time each.
template <typename Stamp, typename Value> class StampedCache {
public:
    // A place on disk, and which reading of it the answer is (`aspect`: a folder's entries for one kind of
    // walk or another; see folders::EntrySelection).
    struct Key {
        quint64 device = 0;
        quint64 inode = 0;
        quint32 aspect = 0;
        bool operator==(const Key&) const = default;
    };
    struct Limits {
        // Nothing read from a place stamped less than this before now is kept (see isTooFresh).
        std::chrono::nanoseconds settle = std::chrono::seconds(2);
        std::chrono::nanoseconds retention = std::chrono::minutes(30);
        // Longer than the longest time between two walks of the same place.
        std::chrono::nanoseconds protection = std::chrono::minutes(10);
        // In bytes, each answer's own (weightOf) and its place in the cache.
        qsizetype maxWeight = 1'000'000;
    };
    // What the cache did, for tests and benchmarks.
    struct Counts {
        // Places the callers read anew (countRead).
        quint64 reads = 0;
        // Answers handed out again.
        quint64 hits = 0;
        // New answers not kept because what is kept is all still asked for.
        quint64 turnedAway = 0;
        // Answers dropped to make room for new ones, or for not being asked for within `retention`.
        quint64 dropped = 0;
    };

    StampedCache(Limits limits, std::function<qsizetype(const Value&)> weightOf,
                 const Clock& clock = LiveClock::shared())
        : limits_(limits), weightOf_(std::move(weightOf)), clock_(clock) {}
    StampedCache(const StampedCache&) = delete;
    StampedCache& operator=(const StampedCache&) = delete;

    static Key keyOf(dev_t device, ino_t inode, quint32 aspect = 0) {
        return {quint64(device), quint64(inode), aspect};
    }

    // The answer kept for the place while it still has this stamp.
    std::optional<Value> find(const Key& key, const Stamp& stamp) {
        QMutexLocker lock(&mutex_);
        const std::chrono::nanoseconds now = clock_.monotonic();
        dropExpiredLocked(now);
        const auto found = index_.find(key);
        if (found == index_.end())
            return std::nullopt;
        const auto slot = found->second;
        if (!(slot->stamp == stamp)) {
            // The place changed: what was read from it is of no more use.
            eraseLocked(slot);
            return std::nullopt;
        }
        slot->lastUsed = now;
        byUse_.splice(byUse_.begin(), byUse_, slot);
        ++counts_.hits;
        return slot->value;
    }

    // Keeps what was read from the place, whose stamp was `stamp` before the reading began and whose
    // latest time stamp is `freshestNs`.
    void keep(const Key& key, const Stamp& stamp, qint64 freshestNs, Value value) {
        if (isTooFresh(freshestNs, limits_.settle))
            return;
        NewSlot slot = makeSlot(key, stamp, std::move(value));
        QMutexLocker lock(&mutex_);
        keepLocked(slot);
    }

    // Keeps an answer held elsewhere until now, unless the cache has one for the place already (which
    // is as new or newer). Its place was stamped long enough ago when the answer was first kept.
    void offer(const Key& key, const Stamp& stamp, Value value) {
        NewSlot slot = makeSlot(key, stamp, std::move(value));
        QMutexLocker lock(&mutex_);
        if (index_.find(key) == index_.end())
            keepLocked(slot);
    }
    // Lets go of the answer for the place: another holder keeps it now.
    void forget(const Key& key) {
        QMutexLocker lock(&mutex_);
        if (const auto found = index_.find(key); found != index_.end())
            eraseLocked(found->second);
    }

private:
    struct Slot {
        Key key;
        Stamp stamp;
        Value value;
        qsizetype weight = 0;
        std::chrono::nanoseconds lastUsed{0};
    };
    using Slots = std::list<Slot>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept { return qHashMulti(0, key.device, key.inode, key.aspect); }
    };
    using Index = std::unordered_map<Key, typename Slots::iterator, KeyHash>;
    // A new answer made ready outside the lock: its slot and its entry of the index are allocated
    // before it is taken, so the walks that share the cache never wait on an allocation.
    struct NewSlot {
        Slots slot;
        typename Index::node_type entry;
    };
    NewSlot makeSlot(const Key& key, const Stamp& stamp, Value value) const {
        NewSlot made;
        const qsizetype weight = weightOf_(value) + slotWeight;
        made.slot.push_back(Slot{key, stamp, std::move(value), weight, {}});
        Index entry;
        entry.emplace(key, made.slot.begin());
        made.entry = entry.extract(entry.begin());
        return made;
    }

    void keepLocked(NewSlot& made) {
        Slot& slot = made.slot.front();
        const std::chrono::nanoseconds now = clock_.monotonic();
        dropExpiredLocked(now);
        if (const auto found = index_.find(slot.key); found != index_.end())
            eraseLocked(found->second);
        if (slot.weight > limits_.maxWeight) {
            ++counts_.turnedAway;
            return;
        }
        while (keptWeight_ + slot.weight > limits_.maxWeight) {
            // The least recently used answer is still asked for: so is every other.
            if (now - byUse_.back().lastUsed < limits_.protection) {
                ++counts_.turnedAway;
                return;
            }
            eraseLocked(std::prev(byUse_.end()));
            ++counts_.dropped;
        }
        slot.lastUsed = now;
        keptWeight_ += slot.weight;
        byUse_.splice(byUse_.begin(), made.slot);
        index_.insert(std::move(made.entry));
    }

public:
    // How many times the caller read a place anew: what tests and benchmarks count. Counted without the
    // lock: every walk reads at once.
    void countRead() { reads_.fetch_add(1, std::memory_order_relaxed); }
    quint64 readCount() const { return reads_.load(std::memory_order_relaxed); }
    Counts counts() const {
        QMutexLocker lock(&mutex_);
        Counts counts = counts_;
        counts.reads = readCount();
        return counts;
    }
    qsizetype keptWeight() const {
        QMutexLocker lock(&mutex_);
        return keptWeight_;
    }
    qsizetype keptCount() const {
        QMutexLocker lock(&mutex_);
        return qsizetype(index_.size());
    }

    // What an answer weighs besides its own bytes: its slot in the list of uses (with two links) and in
    // the index (its key, the slot's place, a link and the hash).
    static constexpr qsizetype slotWeight =
        qsizetype(sizeof(Slot) + 2 * sizeof(void*) + sizeof(Key) + sizeof(typename Slots::iterator) + 2 * sizeof(void*));

private:
    void eraseLocked(typename Slots::iterator slot) {
        keptWeight_ -= slot->weight;
        index_.erase(slot->key);
        byUse_.erase(slot);
    }

    // The least recently used answers not asked for within `retention`.
    void dropExpiredLocked(std::chrono::nanoseconds now) {
        while (!byUse_.empty() && now - byUse_.back().lastUsed > limits_.retention) {
            eraseLocked(std::prev(byUse_.end()));
            ++counts_.dropped;
        }
    }

    const Limits limits_;
    const std::function<qsizetype(const Value&)> weightOf_;
    const Clock& clock_;
    mutable QMutex mutex_;
    // Most recently used first.
    Slots byUse_;
    Index index_;
    qsizetype keptWeight_ = 0;
    Counts counts_;
    std::atomic<quint64> reads_{0};
};

} // namespace tarnwell
