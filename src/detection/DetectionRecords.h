#pragma once

#include "detection/MaybeText.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

#include <sys/types.h>

namespace tarnwell {

// The records of one detection scan. They are plain values: a copy is independent of the record it
// was taken from, so a snapshot built on a worker thread can be handed to the main thread as is.

// ---------------------------------------------------------------------------------------------------
// Dates

// The earliest date the records use: 1 January of the year 1, 00:00:00 UTC. The placeholder snapshot
// that stands before the first scan carries it, and readers recognise the placeholder by it.
QDateTime distantPast();
// 1 January 2001, 00:00:00 UTC: the origin of the dates our stored JSON files write as numbers.
QDateTime referenceDate();
// Seconds, with fraction, since the reference date (negative before it).
double secondsSinceReferenceDate(const QDateTime& date);
// The date that many seconds after the reference date; invalid for a value that is not finite.
QDateTime dateFromReferenceSeconds(double seconds);

// ---------------------------------------------------------------------------------------------------
// Enumerations

// The runtime family a model or an application belongs to. The case order is the order of allRuntimes().
enum class Runtime { ollama, lmStudio, llamaCpp, mlx, coreML, unknown };

// The file format of a model.
enum class ModelFormat { gguf, safetensors, mlx, coreML, ggml, unknown };

// Every runtime, in declaration order.
const std::array<Runtime, 6>& allRuntimes();
// The label texts and views show for a runtime ("Ollama", "LM Studio", ...).
QString displayName(Runtime runtime);

// The stored forms ("lm_studio", "core_ml", ...) and their exact, case-sensitive inverses.
QString storedValue(Runtime runtime);
QString storedValue(ModelFormat format);
std::optional<Runtime> runtimeFromStoredValue(const QString& text);
std::optional<ModelFormat> modelFormatFromStoredValue(const QString& text);

// JSON: a single string holding the stored value. Reading anything else is a decoding error (absent).
QJsonValue toJson(Runtime runtime);
QJsonValue toJson(ModelFormat format);
std::optional<Runtime> runtimeFromJson(const QJsonValue& value);
std::optional<ModelFormat> modelFormatFromJson(const QJsonValue& value);

inline size_t qHash(Runtime runtime, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(runtime), seed);
}
inline size_t qHash(ModelFormat format, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(format), seed);
}

// ---------------------------------------------------------------------------------------------------
// Records

// The application guessed to own a model that no source claims.
struct OwnerGuess {
    // Which clue gave the guess; the case order is the order of allOwnerGuessSources().
    enum class Source { runningProcess, appContainer, appSupportFolder, sharedCache };

    Source source = Source::runningProcess;
    // Absent for a shared cache.
    MaybeText bundleID;
    // The application's name, or for a shared cache the cache's label.
    QString name;

    friend bool operator==(const OwnerGuess&, const OwnerGuess&) = default;
};

const std::array<OwnerGuess::Source, 4>& allOwnerGuessSources();
QString storedValue(OwnerGuess::Source source);
std::optional<OwnerGuess::Source> ownerGuessSourceFromStoredValue(const QString& text);

inline size_t qHash(OwnerGuess::Source source, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(source), seed);
}

// Which file a path leads to: two paths with the same device and inode (hard links, a link and its
// target, Ollama tags naming one blob) are one file, which takes its room on disk once.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline size_t qHash(const FileIdentity& identity, size_t seed = 0) noexcept {
    return qHashMulti(seed, identity.device, identity.inode);
}

// What the scan found on disk at a model's path. Gathered off the main thread with the scan, so that
// views, planners and the live state never ask the file system themselves.
struct ModelFileFacts {
    // The path with every link resolved (paths::resolved), to tell two spellings of one file apart.
    QString resolvedPath;
    // Why the model must not go to the Trash because another user keeps it (otherUsersStoreReason).
    MaybeText otherUsersStoreReason;
    // The file or folder the path leads to, links followed; absent when nothing is there.
    std::optional<FileIdentity> identity = {};

    friend bool operator==(const ModelFileFacts&, const ModelFileFacts&) = default;
};

// One model known to the system. The first four fields identify it; later steps of the same scan may
// fill in or change the rest (merging two reports, live state, owner attribution, last use).
struct DetectedModel {
    // Unique within one snapshot; begins with the prefix of the source that found it ("ollama/", ...).
    QString id;
    QString name;
    Runtime runtime = Runtime::unknown;
    ModelFormat format = ModelFormat::unknown;
    MaybeText quantization;
    std::optional<qint64> parameterCount;
    MaybeText architecture;
    // Context window in tokens.
    std::optional<qint64> contextLength;
    // Absolute path of the model's file or folder; absent for a model known only from a runtime's server.
    MaybeText diskPath;
    std::optional<quint64> diskSize;
    bool isLoaded = false;
    MaybeText ownerBundleID;
    // Set only on models without ownerBundleID.
    std::optional<OwnerGuess> ownerGuess;
    std::optional<qint32> loadedByPID;
    std::optional<QDateTime> lastUsed;
    std::optional<QDateTime> firstSeen;
    // When the runtime will unload the model by itself.
    std::optional<QDateTime> keepAliveExpiresAt;
    std::optional<quint64> loadedSizeBytes;
    std::optional<quint64> vramBytes;
    // Of diskPath, as the scan found it; absent without a path or when no scan looked.
    std::optional<ModelFileFacts> fileFacts;

    friend bool operator==(const DetectedModel&, const DetectedModel&) = default;
};

// What the models take on disk: their sizes, a file that several of them name counted once (the same
// identity in the scan's facts, else the same path), so two Ollama tags of one blob or a hard-linked
// copy add its size once. Unknown sizes count 0; the sum saturates instead of wrapping.
quint64 onDiskTotal(const QList<DetectedModel>& models);
quint64 onDiskTotal(const QList<const DetectedModel*>& models);

// One application that runs or hosts models. The first three fields identify it.
struct DetectedApp {
    // For applications from the known-app registry and from the adapters, the bundle identifier.
    QString id;
    std::optional<QString> bundleID;
    QString name;
    QList<Runtime> runtimeKinds;
    bool isRunning = false;
    std::optional<qint32> pid;
    // Serves models through another runtime's server rather than hosting its own.
    bool isProxy = false;
    // Ids of the models the source reports for this application.
    QStringList modelIDs;
    // Absolute path of the application bundle or install folder.
    std::optional<QString> installURL;

    friend bool operator==(const DetectedApp&, const DetectedApp&) = default;
};

// One reading of one process. A cpuPercent that is not a number is never equal, not even to itself.
struct ProcessSample {
    qint32 id = 0;
    QString name;
    // Empty when the executable cannot be read.
    QString executablePath;
    std::optional<QString> bundleID;
    quint64 residentMemory = 0;
    quint64 physicalFootprint = 0;
    // Processor use since the previous reading of the same process, in percent of one core.
    double cpuPercent = 0;
    // The same for every process of one scan.
    QDateTime sampledAt;
    // When the process started (ProcessTaskInfo::startTime); with `id` it names this very process, so
    // an action taken later never reaches a new process that was given the same pid.
    std::optional<quint64> startTime;

    friend bool operator==(const ProcessSample&, const ProcessSample&) = default;
};

// A runtime's model store that another user keeps: Ollama's system service keeps its models as the user
// "ollama". Its models are listed like the user's own (and never offered for the Trash, see
// StoreOwnership.h); the Storage settings count the folder beside the user's own.
struct OtherUsersModelStore {
    QString path;
    // The user that keeps it.
    QString ownerName;
    Runtime runtime = Runtime::unknown;
    // False when the folder cannot be read: its models are unknown, not absent.
    bool isReadable = true;

    friend bool operator==(const OtherUsersModelStore&, const OtherUsersModelStore&) = default;
};

// The result of one scan.
struct EngineSnapshot {
    QList<ProcessSample> processes;
    QList<DetectedApp> apps;
    QList<DetectedModel> models;
    // Overall GPU utilisation in percent; absent when not sampled or nothing reported a reading.
    std::optional<double> systemGPUPercent;
    QDateTime capturedAt;
    // The start of the monitoring window, kept across launches.
    QDateTime monitoringStartedAt;
    // The stores of other users the adapters looked in, each folder once.
    QList<OtherUsersModelStore> otherUsersStores = {};
    // The folders whose walk did not answer in time (a network or FUSE folder whose server stopped
    // answering), in path order. Nothing inside them was walked: the models found there are left out,
    // not gone, until they answer again.
    QStringList notAnsweringFolders = {};

    // The placeholder before the first scan: empty lists, no GPU figure, both dates the distant past.
    static EngineSnapshot empty();
    // True for the placeholder, recognised by its monitoringStartedAt.
    bool isPlaceholder() const { return monitoringStartedAt == distantPast(); }
};

// What a walk of this scan saw of a model file it met in its folder: a regular file, no link, at a path
// in standard form with every link resolved (the walk starts from resolved folders and follows no link).
// The steps after the adapters (the merge by file, the file facts) take it instead of asking the file
// system about the path again. Never kept from one scan to the next: a file may change between them.
struct WalkedFile {
    FileIdentity identity;
    uid_t owner = 0;
    // The folder the file lies in.
    uid_t folderOwner = 0;

    friend bool operator==(const WalkedFile&, const WalkedFile&) = default;
};
// By the model's disk path as the adapter reported it.
using WalkedFiles = QHash<QString, WalkedFile>;

// What one adapter returns from one scan.
struct AdapterResult {
    QList<DetectedModel> models;
    QList<DetectedApp> apps;
    // Other users' stores the adapter looked in (readable or not).
    QList<OtherUsersModelStore> otherUsersStores = {};
    // What the adapter's walk saw of the files of its models, for those it has it for.
    WalkedFiles walkedFiles = {};
    // Nonzero from an adapter that tells its lists of models and walked files apart: two results of
    // one revision hold the same lists. Each revision is new to the process (newAdapterRevision), so
    // results of different adapters never share one.
    quint64 revision = 0;
    // Set when the adapter left its models and walked files out, because the caller said it holds
    // those of this revision: makes them, without looking at the disk again, should the caller need
    // them after all. A tree of many models then costs no second list while nothing changes.
    std::function<AdapterResult()> makeLists = {};

    bool listsLeftOut() const { return bool(makeLists); }
    // The models and walked files, made now if they were left out.
    void makeListsIfLeftOut();

    static AdapterResult empty() { return {}; }
};

// A revision no adapter result of this process has had.
quint64 newAdapterRevision();

// ---------------------------------------------------------------------------------------------------
// Interfaces

// One runtime adapter. An adapter's settings are fixed when it is made and it keeps no state from one
// scan to the next, so the engine may call detect() of several adapters at once on worker threads.
class DetectionAdapter {
public:
    virtual ~DetectionAdapter() = default;
    // The runtime family the adapter reports; the engine asks it only while a source enabling this
    // runtime is switched on.
    virtual Runtime runtime() const = 0;
    // Looks for the adapter's models and applications. Called on a worker thread; may block on its own
    // bounded I/O. Never fails: reports what it could read, or AdapterResult::empty().
    virtual AdapterResult detect(const QList<ProcessSample>& processes) const = 0;
    // The same for a caller that holds what it made of the lists of the result of `heldRevision` (0:
    // nothing): an adapter that finds them unchanged may leave them out (AdapterResult::makeLists).
    // By default the lists are made every time.
    virtual AdapterResult detectSince(const QList<ProcessSample>& processes, quint64 heldRevision) const {
        Q_UNUSED(heldRevision);
        return detect(processes);
    }
};

// Where the sampling loop gets its scans. The future always finishes with a snapshot.
class SnapshotSource {
public:
    virtual ~SnapshotSource() = default;
    virtual QFuture<EngineSnapshot> snapshot() = 0;
};

} // namespace tarnwell
