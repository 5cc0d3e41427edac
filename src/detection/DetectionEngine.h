#pragma once

#include "detection/DetectionCollaborators.h"
#include "detection/DetectionRecords.h"
#include "detection/DetectionSettings.h"
#include "detection/ProcessScanner.h"
#include "platform/Async.h"

#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwell {

class Clock;
class UserDefaults;

// One scan of the machine per call of snapshot(): the processes, every enabled runtime adapter at once,
// the models applications carry, the known applications, merging and de-duplication, the user's
// filters, linking models to applications, their live state, owner guesses, last use, the facts of
// their files and the GPU's utilisation, all in one EngineSnapshot whose times refer to the start of the scan.
//
// Scans run one at a time on the engine's own serial queue; the adapters of a scan run concurrently on
// a pool of the engine's, and the scan waits for all of them (each bounds its own waits).
class DetectionEngine : public SnapshotSource {
public:
    // What the engine is built over. Everything but the process source is optional: a missing
    // collaborator's step adds nothing.
    struct Parts {
        std::shared_ptr<const ProcessSource> processSource;
        // Asked in this order: Ollama, LM Studio, Buzz, MLX.
        AdapterList networkAdapters;
        // Built afresh for every scan with the llama.cpp source on.
        GgufScannerFactory ggufScanner;
        std::shared_ptr<const KnownAppSource> knownApps;
        std::shared_ptr<const BundledModelSource> bundledModels;
        std::shared_ptr<const BundledLiveStateSource> liveState;
        std::shared_ptr<const OwnerGuessSource> ownerGuesses;
        std::shared_ptr<LastUseRecorder> lastUse;
        std::shared_ptr<const FileFactsSource> fileFacts;
        std::function<std::optional<double>()> gpuPercent;
        // What the collaborators above borrow by reference (an HTTP client), kept as long as the engine.
        std::shared_ptr<void> retained;
    };

    // How long the unclaimed-models scan and the installed-application index are reused.
    static constexpr std::chrono::seconds cacheLifetime{300};

    // `defaults` and `clock` must outlive the engine.
    DetectionEngine(const UserDefaults& defaults, const Clock& clock, Parts parts);
    ~DetectionEngine() override;
    DetectionEngine(const DetectionEngine&) = delete;
    DetectionEngine& operator=(const DetectionEngine&) = delete;

    // Starts a scan; the future finishes with its snapshot and never fails.
    QFuture<EngineSnapshot> snapshot() override;

    // The merge and link rules of a scan, usable on their own.
    // One record per id, then one per resolved disk path and source (records of one source that share a
    // file stay apart), sorted by id.
    static QList<DetectedModel> deduplicate(const QList<DetectedModel>& models);
    // The source that reported a model: the prefix of its id ("ollama", "lm_studio", "gguf", ...).
    static QString sourceOf(const QString& modelID);
    // Two reports of one model: the loaded one (else `a`) supplies identity and every field it has.
    static DetectedModel merge(const DetectedModel& a, const DetectedModel& b);
    // One record per id, sorted by name.
    static QList<DetectedApp> deduplicateApps(const QList<DetectedApp>& apps);
    // Gives unowned models the owner an application claims them for, or the one non-proxy application
    // that serves their runtime, and lists each owned model under its application. Afterwards every
    // application's modelIDs name only models in `models`.
    static void reconcileOwnership(QList<DetectedModel>& models, QList<DetectedApp>& apps);

private:
    struct ScanTime {
        QDateTime wall;
        std::chrono::nanoseconds monotonic;
    };

    EngineSnapshot scan();
    QList<AdapterResult> runAdapters(const AdapterList& adapters, const QList<ProcessSample>& processes);
    QList<DetectedModel> unclaimedModels(const ScanTime& now);
    QList<DetectedModel> attributeOwners(QList<DetectedModel> models, const QList<ProcessSample>& processes,
                                         const ScanTime& now);
    bool isFresh(std::chrono::nanoseconds at, const ScanTime& now) const;

    const UserDefaults& defaults_;
    const Clock& clock_;
    Parts parts_;
    ProcessScanner processScanner_;

    // Touched only from scans, which run one at a time on queue_.
    struct UnclaimedCache {
        QList<DetectedModel> models;
        std::chrono::nanoseconds at;
    };
    struct IndexCache {
        std::shared_ptr<const OwnerGuessSource::Index> index;
        std::chrono::nanoseconds at;
    };
    std::optional<UnclaimedCache> unclaimedModelsCache_;
    std::optional<IndexCache> installedAppIndexCache_;
    // Without a last-used record, the monitoring window starts at the first scan.
    std::optional<QDateTime> firstScanAt_;

    // Declared last so they are torn down first: a running scan finishes before anything it uses goes.
    QThreadPool adapterPool_;
    SerialQueue queue_;
};

} // namespace tarnwell
