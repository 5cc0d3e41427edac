#pragma once

#include "detection/DetectionRecords.h"
#include "detection/ModelFolderSize.h"
#include "monitoring/DiskUsageMeasuring.h"
#include "monitoring/FreedMemoryPacer.h"
#include "monitoring/ModelLifecycleTracker.h"
#include "monitoring/SystemMemorySnapshot.h"
#include "platform/ThermalStateReading.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <chrono>
#include <functional>
#include <memory>

namespace tarnwell {

class AppPreferences;
class BatteryPowerReading;
class Clock;
class ContinuousTimer;
class SystemMemoryReading;
class UserIdleReading;

// One model of the latest scan in display order.
struct ActivityRow {
    QString id;
    DetectedModel model;
    // The name of the scanned application whose bundle identifier is the model's owner.
    std::optional<QString> ownerAppName;
    // The resident figure while the model is loaded; absent when not loaded or without a figure.
    std::optional<quint64> residentBytes;

    friend bool operator==(const ActivityRow&, const ActivityRow&) = default;
};

// The recent resident bytes of one model, oldest first, never more than `capacity`.
struct MemorySampleBuffer {
    static constexpr int defaultCapacity = 60;

    int capacity = defaultCapacity;
    QList<quint64> samples;

    // Appends and drops the oldest figures beyond the capacity.
    void append(quint64 bytes);

    friend bool operator==(const MemorySampleBuffer&, const MemorySampleBuffer&) = default;
};

// The live state every screen reads: the latest scan, the swap reading, the thermal state, per-model
// memory buffers, recently closed and removed models and the model folders with their sizes. It owns the
// sampling loop, which takes a sample, waits on a clock that keeps counting through suspend, and takes
// the next, for the rest of the run. Its one measurement of the folders serves the Activity strip and the
// Storage settings alike.
//
// Lives on the main thread. Each property has its own change signal, emitted only on a real change,
// except snapshotChanged, lifecycleChanged, memoryHistoryChanged (one per appended figure) and the
// increment of the consumer count, which always notify.
class ActivityModel : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollDelay{250};
    static constexpr qint64 minimumIntervalSeconds = 10;
    static constexpr qint64 maximumIntervalSeconds = 300;
    static constexpr qint64 batteryFloorSeconds = 30;
    static constexpr qint64 diskMeasurementThrottleSeconds = 300;
    // From this many models on, a scan is compared with the last one on a worker, not on the main thread.
    static constexpr qsizetype backgroundTrackingFrom = 2000;

    // What the model reads and where it gets its scans. Everything must outlive the model.
    struct Services {
        SnapshotSource& source;
        const AppPreferences& preferences;
        const Clock& clock;
        const BatteryPowerReading& power;
        const UserIdleReading& idle;
        const ThermalStateReading& thermal;
        const SystemMemoryReading& systemMemory;
        DiskUsageMeasuring& disk;
    };

    // `timer` measures the loop's waits; the model takes ownership. Starts nothing.
    ActivityModel(Services services, ContinuousTimer* timer, QObject* parent = nullptr);
    ~ActivityModel() override;

    const EngineSnapshot& snapshot() const { return snapshot_; }
    ThermalState thermalState() const { return thermalState_; }
    bool hasLoadedOnce() const { return hasLoadedOnce_; }
    std::optional<QDateTime> lastSampledAt() const { return lastSampledAt_; }
    SystemMemorySnapshot memory() const { return memory_; }
    bool isPaused() const { return isPaused_; }
    void setPaused(bool paused);
    const ModelLifecycleTracker& lifecycle() const { return lifecycle_; }
    const QList<ModelLifecycleTracker::RemovedModel>& recentlyRemovedModels() const {
        return recentlyRemovedModels_;
    }
    const QMap<QString, QDateTime>& recentlyClosedAt() const { return recentlyClosedAt_; }
    // The total of folderSizes() as of the latest complete measurement, following the scans' models since.
    std::optional<quint64> diskUsed() const { return diskUsed_; }
    // The watched model folders as the latest measurement lists them, each size landing as it is
    // measured, then the folders outside them where the latest scan found models, sized by those models.
    const QList<ModelFolderSize>& folderSizes() const { return folderSizes_; }
    int foregroundSamplingConsumerCount() const { return foregroundSamplingConsumerCount_; }
    bool isMeasuringDisk() const { return isMeasuringDisk_; }
    std::optional<QDateTime> lastDiskMeasuredAt() const { return lastDiskMeasuredAt_; }
    const QHash<QString, MemorySampleBuffer>& memoryHistory() const { return memoryHistory_; }

    // Called on the main thread at the end of every applied sample, before sampleOnce finishes.
    void setOnSample(std::function<void()> callback) { onSample_ = std::move(callback); }

    // A view that wants samples while it is shown, also with background scanning off, calls
    // beginForegroundSampling when it appears and endForegroundSampling when it goes away.
    void beginForegroundSampling();
    void endForegroundSampling();

    // Starts the sampling loop unless it runs already; its first pass runs as soon as control returns
    // to the event loop.
    void startSampling();
    bool isSamplingStarted() const { return samplingStarted_; }

    // Takes and applies one sample unless paused, unwanted (background scanning off and no consumer)
    // or the user is idle and asked to pause then. Finishes once the sample is applied or skipped.
    QFuture<void> sampleOnce();
    // Measures the model folders; without `force`, not within 300 s of the last measurement's end. One
    // runs at a time: a forced one asked for other folders than the one under way (the user's folders
    // changed) follows it. Before the first sample none starts; the first sample starts it, its scan
    // telling of other users' stores and of the folders that do not answer. A change of the user's
    // folders, of those stores or of the folders that do not answer measures again.
    QFuture<void> measureDisk(bool force);

    // Total resident bytes of the loaded models: 0 when none is loaded, absent when one has no figure.
    // Saturates at the largest value instead of wrapping.
    std::optional<quint64> memoryHeld() const;
    // Every model's row; the same list (shared, not copied) until the next snapshot.
    QList<ActivityRow> rows() const;
    // The rows of the loaded models alone: the start of rows(), without a row made for every model on
    // disk.
    QList<ActivityRow> loadedRows() const;
    int loadedCount() const;
    // The owner of the first loaded row, absent when no model is loaded or that row has no owner.
    std::optional<QString> topOwnerAppName() const;
    QList<quint64> historySamples(const QString& modelID) const;

    // The wait between samples: the preference clamped to 10..300 s, and at least 30 s on battery when
    // monitoring on battery is off.
    static std::chrono::seconds effectiveSamplingInterval(qint64 intervalSeconds, bool onBatteryPower,
                                                          bool monitorOnBattery);
    static bool isUserIdle(const AppPreferences& preferences, const UserIdleReading& idle);
    static bool isUserIdle(const AppPreferences& preferences, double secondsSinceLastInput);
    // The figure a loaded model holds: the runtime's loaded size, else its video memory, else the
    // footprint of its process in the scan (0 is a figure); absent when none is known.
    static std::optional<quint64> residentFigure(const DetectedModel& model, const EngineSnapshot& snapshot);

Q_SIGNALS:
    void snapshotChanged();
    void thermalStateChanged();
    void hasLoadedOnceChanged();
    void lastSampledAtChanged();
    void memoryChanged();
    void isPausedChanged();
    void lifecycleChanged();
    void recentlyRemovedModelsChanged();
    void recentlyClosedAtChanged();
    void diskUsedChanged();
    void folderSizesChanged();
    void foregroundSamplingConsumerCountChanged();
    void isMeasuringDiskChanged();
    void lastDiskMeasuredAtChanged();
    void memoryHistoryChanged();

private:
    // Every model's row, or the loaded models' alone, in the order rows() gives.
    QList<ActivityRow> rows(bool loadedOnly) const;
    void takeSample(std::function<void()> done);
    void scan(std::function<void()> done);
    void resolveThenApply(const EngineSnapshot& scanned, std::function<void()> done);
    void trackOnWorker(const EngineSnapshot& scanned, quint64 arrival, std::function<void()> done);
    bool wantsSample() const;
    // Applies the scan that arrived `arrival`-th, unless a later one has been applied already. The
    // lifecycle is brought up to date with `resolvedPaths`, or replaced by `tracked` when a worker has
    // already done so from the present lifecycle.
    // `loadedPlaces` are those of the scan's loaded models when a worker has found them already.
    void apply(const EngineSnapshot& scanned, quint64 arrival, const QHash<QString, QString>& resolvedPaths,
               std::optional<ModelLifecycleTracker> tracked = std::nullopt,
               std::optional<QList<qsizetype>> loadedPlaces = std::nullopt);
    void appendMemoryHistory();
    void runPass();
    // What a measurement started now would measure.
    FolderSizeRequest folderRequest() const;
    void startMeasurement(std::shared_ptr<QPromise<void>> done);
    void endMeasurement(const std::shared_ptr<QPromise<void>>& done);
    // Shows `measured` with the folders of the present scan's models outside it.
    void showFolders(MeasuredFolders measured);
    // The folders of the present scan's models again, when its list is another.
    void followScannedModels();

    Services services_;
    ContinuousTimer* timer_;

    EngineSnapshot snapshot_ = EngineSnapshot::empty();
    // Every model's row of the present snapshot, made on the first ask: the screens read them on each
    // refresh, and the same list handed on again tells them nothing changed.
    mutable std::optional<QList<ActivityRow>> rows_;
    // The places of the loaded models in the snapshot's list, in its order: what is read after every
    // sample (the loaded count, the held memory, the loaded rows) then costs nothing per model on disk.
    QList<qsizetype> loadedPlaces_;
    ThermalState thermalState_ = ThermalState::nominal;
    bool hasLoadedOnce_ = false;
    std::optional<QDateTime> lastSampledAt_;
    SystemMemorySnapshot memory_;
    bool isPaused_ = false;
    ModelLifecycleTracker lifecycle_;
    // Counts lifecycle updates: a worker's update counts only if none came in meanwhile.
    quint64 lifecycleGeneration_ = 0;
    // When what large lists let go of freed goes back to the system; shared with the workers that free them.
    std::shared_ptr<FreedMemoryPacer> freedMemoryPacer_ = std::make_shared<FreedMemoryPacer>();
    // Scans in the order they arrived, and the latest applied.
    quint64 scansArrived_ = 0;
    quint64 lastAppliedArrival_ = 0;
    QList<ModelLifecycleTracker::RemovedModel> recentlyRemovedModels_;
    QMap<QString, QDateTime> recentlyClosedAt_;
    std::optional<quint64> diskUsed_;
    QList<ModelFolderSize> folderSizes_;
    // The measurement shown (as far as it got) and the last complete one.
    MeasuredFolders measured_;
    MeasuredFolders lastComplete_;
    // What the measurement under way (or the last) was asked; whether another must follow it.
    std::optional<FolderSizeRequest> measuredRequest_;
    bool measureAgain_ = false;
    bool measureOnFirstSample_ = false;
    // The models the scanned folders were made of, and those folders.
    QList<DetectedModel> scannedFrom_;
    QList<ModelFolderSize> scannedFolders_;
    int foregroundSamplingConsumerCount_ = 0;
    bool samplingStarted_ = false;
    std::function<void()> onSample_;
    bool isMeasuringDisk_ = false;
    std::optional<QDateTime> lastDiskMeasuredAt_;
    QHash<QString, MemorySampleBuffer> memoryHistory_;
};

} // namespace tarnwell
