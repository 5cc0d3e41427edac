#pragma once

#include "detection/DetectionRecords.h"
#include "monitoring/DiskUsageMeasuring.h"
#include "platform/BatteryPowerReading.h"
#include "platform/ContinuousTimer.h"
#include "platform/SystemMemoryReading.h"
#include "platform/ThermalStateReading.h"
#include "platform/UserIdleReading.h"

#include "FakeClock.h"

#include <QPromise>
#include <QStringList>

#include <deque>
#include <memory>

namespace tarnwell::testing {

// Hands out scans only when the test delivers them, so overlapping samples can be ordered at will.
class FakeSnapshotSource : public SnapshotSource {
public:
    QFuture<EngineSnapshot> snapshot() override {
        ++requests;
        auto promise = std::make_shared<QPromise<EngineSnapshot>>();
        promise->start();
        pending.push_back(promise);
        return promise->future();
    }
    // Finishes the request at `index` (oldest first) with the given scan.
    void deliver(const EngineSnapshot& scan, size_t index = 0) {
        auto promise = pending.at(index);
        pending.erase(pending.begin() + qsizetype(index));
        promise->addResult(scan);
        promise->finish();
    }
    int requests = 0;
    std::deque<std::shared_ptr<QPromise<EngineSnapshot>>> pending;
};

// A timer that fires only when the test moves the fake clock past its deadline and asks it to.
class FakeContinuousTimer : public ContinuousTimer {
public:
    explicit FakeContinuousTimer(const FakeClock& clock) : clock_(clock) {}
    void start(std::chrono::nanoseconds delay) override {
        lastDelay = delay;
        deadline_ = clock_.monotonic() + delay;
        active_ = true;
        ++starts;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    // Emits timeout when armed and the clock has reached the deadline; true when it fired.
    bool fireIfDue() {
        if (!active_ || clock_.monotonic() < deadline_)
            return false;
        active_ = false;
        Q_EMIT timeout();
        return true;
    }
    std::chrono::nanoseconds lastDelay{-1};
    int starts = 0;

private:
    const FakeClock& clock_;
    std::chrono::nanoseconds deadline_{0};
    bool active_ = false;
};

// Answers at once, or, with `answerLater` set, hands out readings that stay pending until the test
// answers them (as a live reader does while its bus is slow).
template <typename T> struct PendingReadings {
    bool answerLater = false;
    mutable std::vector<std::shared_ptr<QPromise<T>>> pending;

    QFuture<T> read(T now) const {
        if (!answerLater)
            return QtFuture::makeReadyFuture(now);
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        pending.push_back(promise);
        return promise->future();
    }
    // Answers every pending reading with `value`; false when none was pending.
    bool answer(T value) {
        if (pending.empty())
            return false;
        for (const auto& promise : pending) {
            promise->addResult(value);
            promise->finish();
        }
        pending.clear();
        return true;
    }
};

struct FakePower : BatteryPowerReading {
    bool isOnBatteryPower() const override { return onBattery; }
    QFuture<bool> readIsOnBatteryPower() const override { return readings.read(onBattery); }
    bool onBattery = false;
    PendingReadings<bool> readings;
};

struct FakeIdle : UserIdleReading {
    double secondsSinceLastInput() const override { return seconds; }
    QFuture<double> readSecondsSinceLastInput() const override { return readings.read(seconds); }
    double seconds = 0;
    PendingReadings<double> readings;
};

struct FakeThermal : ThermalStateReading {
    ThermalState thermalState() const override { return state; }
    ThermalState state = ThermalState::nominal;
};

struct FakeSystemMemory : SystemMemoryReading {
    std::optional<quint64> swapUsedBytes() const override { return swap; }
    quint64 physicalMemoryBytes() const override { return physical; }
    std::optional<quint64> swap = 0;
    quint64 physical = 16ull << 30;
};

// Disk measurements that finish when the test says so.
class FakeDiskUsage : public DiskUsageMeasuring {
public:
    QFuture<MeasuredFolders> measure(const FolderSizeRequest& request) override {
        requests.append(request);
        auto promise = std::make_shared<QPromise<MeasuredFolders>>();
        promise->start();
        pending.push_back(promise);
        return promise->future();
    }
    // Hands the oldest measurement a result on its way: `folders` as far as measured.
    void progress(const QList<ModelFolderSize>& folders) {
        pending.front()->addResult(
            MeasuredFolders{folders, ModelFolderSize::coveredPlaces(folders), {}, false});
    }
    // Finishes the oldest measurement with `folders`, the files of several names in `counted`.
    void finish(const QList<ModelFolderSize>& folders, const QSet<FileIdentity>& counted = {}) {
        auto promise = pending.front();
        pending.pop_front();
        promise->addResult(MeasuredFolders{folders, ModelFolderSize::coveredPlaces(folders), counted, true});
        promise->finish();
    }
    // ... with one folder of `total` bytes.
    void finish(quint64 total) { finish({ModelFolderSize{QStringLiteral("/measured"), false, total}}); }
    void cancel() {
        auto promise = pending.front();
        pending.pop_front();
        promise->future().cancel();
        promise->finish();
    }
    QList<FolderSizeRequest> requests;
    std::deque<std::shared_ptr<QPromise<MeasuredFolders>>> pending;
};

} // namespace tarnwell::testing
