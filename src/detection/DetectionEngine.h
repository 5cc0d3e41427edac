#pragma once

#include "detection/DetectionCollaborators.h"
#include "detection/DetectionRecords.h"
#include "detection/DetectionSettings.h"
#include "detection/ProcessScanner.h"
#include "platform/Async.h"

#include <QSet>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwell {

class Clock;
class FolderWalkGate;
class UserDefaults;

// One scan of the machine per call of snapshot(): the processes, every enabled runtime adapter at once,
// the models applications carry, the known applications, merging and de-duplication, the user's
// filters, linking models to applications, their live state, owner guesses, last use, the facts of
// their files and the GPU's utilisation, all in one EngineSnapshot whose times refer to the start of the scan.
//
// Scans run one at a time; the adapters of a scan and the walks of the models inside applications run
// concurrently on a pool of the engine's, and the scan waits for all of them (each bounds its own waits).
// Walks of model folders go through the parts' FolderWalkGate: a folder that does not answer within its
// time limit is named in the snapshot and written once to the diagnostics log, and what lies inside it is
// left out, while the processes, the servers' answers and every other folder are delivered as usual.
// Something outside can still hold a scan up for good (a process whose memory cannot be read): a scan
// that has not finished within the time limit is abandoned. Its future finishes without a snapshot, a line goes
// to the diagnostics log, the next scan starts on another thread, and the abandoned one, whenever it
// returns, changes nothing the engine keeps. Destroying the engine never waits on a scan for more than
// a moment.
class DetectionEngine : public SnapshotSource {
public:
    // How long a scan may take before it is abandoned, unless the parts say otherwise.
    static constexpr std::chrono::milliseconds defaultScanTimeLimit{30'000};
    // How long destroying the engine waits for a scan in progress before leaving it behind.
    static constexpr std::chrono::milliseconds teardownWait{1'500};

    // What the engine is built over. Everything but the process source is optional: a missing
    // collaborator's step adds nothing.
    struct Parts {
        std::shared_ptr<const ProcessSource> processSource;
        // Asked in this order: Ollama, LM Studio, Buzz, MLX.
        AdapterList networkAdapters;
        // Built afresh for every scan with the llama.cpp source on.
        GgufScannerFactory ggufScanner;
        // Where the adapters and collaborators above run their folder walks, each within a time limit;
        // the engine reads from it which folders did not answer during a scan. None: nothing is told.
        std::shared_ptr<FolderWalkGate> folderWalks;
        // Called as each scan begins; what it returns is held until the scan ends: what the walks of one
        // scan share (the statuses of the folders they met). None: nothing is shared.
        std::function<std::shared_ptr<void>()> scanRound;
        std::shared_ptr<const KnownAppSource> knownApps;
        std::shared_ptr<const BundledModelSource> bundledModels;
        std::shared_ptr<const BundledLiveStateSource> liveState;
        std::shared_ptr<const OwnerGuessSource> ownerGuesses;
        std::shared_ptr<LastUseRecorder> lastUse;
        std::shared_ptr<const FileFactsSource> fileFacts;
        std::function<std::optional<double>()> gpuPercent;
        // What the collaborators above borrow by reference (an HTTP client), kept as long as the engine
        // and any scan still running.
        std::shared_ptr<void> retained;
        // How long a scan may take before it is abandoned.
        std::chrono::milliseconds scanTimeLimit = defaultScanTimeLimit;
        // Where a line for the diagnostics log goes (from the engine's own threads); none: nowhere. Also
        // what the user should know but no view shows every sample (a store of another user that cannot
        // be read), said once per engine.
        std::function<void(const QString& line)> diagnosticsLog;
    };

    // How long the unclaimed-models scan and the installed-application index are reused.
    static constexpr std::chrono::seconds cacheLifetime{300};

    // `defaults` and `clock` must outlive the engine. A scan reads them only as it starts.
    DetectionEngine(const UserDefaults& defaults, const Clock& clock, Parts parts);
    ~DetectionEngine() override;
    DetectionEngine(const DetectionEngine&) = delete;
    DetectionEngine& operator=(const DetectionEngine&) = delete;

    // Starts a scan; the future finishes with its snapshot, or without one when the scan was abandoned.
    // Never fails.
    QFuture<EngineSnapshot> snapshot() override;

    // The gate the scans walk model folders through (Parts::folderWalks), for other looks at the same
    // folders (their sizes); none without one.
    std::shared_ptr<FolderWalkGate> folderWalks() const;

    // The merge and link rules of a scan, usable on their own.
    // One record per id, then one per resolved disk path and source (records of one source that share a
    // file stay apart), sorted by id. A path in `walked` is taken as this scan's walk saw it (resolved, no
    // link) without asking the file system again; so is one in `resolved`, which holds where other paths
    // lead as the caller found this scan.
    static QList<DetectedModel> deduplicate(QList<DetectedModel> models, const WalkedFiles& walked = {},
                                            const QHash<QString, QString>& resolved = {});
    // The source that reported a model: the prefix of its id ("ollama", "lm_studio", "gguf", ...).
    static QString sourceOf(const QString& modelID);
    // Two reports of one model: the loaded one (else `a`) supplies identity and every field it has.
    static DetectedModel merge(const DetectedModel& a, const DetectedModel& b);
    // Each store once, by its folder, as the first adapter reported it.
    static QList<OtherUsersModelStore> deduplicateStores(const QList<OtherUsersModelStore>& stores);
    // One record per id, sorted by name.
    static QList<DetectedApp> deduplicateApps(const QList<DetectedApp>& apps);
    // Gives unowned models the owner an application claims them for, or the one non-proxy application
    // that serves their runtime, and lists each owned model under its application. Afterwards every
    // application's modelIDs name only models in `models`.
    static void reconcileOwnership(QList<DetectedModel>& models, QList<DetectedApp>& apps);

private:
    struct State;
    struct Scan;

    std::shared_ptr<State> state_;
    // Runs the scans themselves, so a scan held up in the system does not hold up the queue below.
    std::unique_ptr<QThreadPool> scanPool_;
    // Starts one scan at a time and waits for it within the time limit.
    SerialQueue queue_;
};

} // namespace tarnwell
