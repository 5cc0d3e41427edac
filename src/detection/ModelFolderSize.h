#pragma once

#include "detection/DetectionRecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarnwell {

// What is found at a listed path: whether it is a folder (a link to one counts) and where it leads.
struct FolderPlace {
    bool isFolder = false;
    // The path with every link resolved (paths::resolved).
    QString resolved;

    friend bool operator==(const FolderPlace&, const FolderPlace&) = default;
};

// One entry a folder's walk met that another folder may hold under another name, with its allocated bytes.
struct CountedEntry {
    FileIdentity identity;
    quint64 bytes = 0;

    friend bool operator==(const CountedEntry&, const CountedEntry&) = default;
};

// One folder's walk: the allocated bytes of everything below it, each file once, and the entries it met
// that may be met again in another folder (files of several names; every entry when asked).
struct FolderCount {
    quint64 bytes = 0;
    QList<CountedEntry> entries = {};

    friend bool operator==(const FolderCount&, const FolderCount&) = default;
};

// How the model folders are looked at on disk. Each look may wait on a folder whose server is gone, so
// callers look only through the walk gate (FolderWalkGate), never on the main thread.
class ModelFolderLooks {
public:
    virtual ~ModelFolderLooks() = default;
    // What is at `path` and where it leads.
    virtual FolderPlace place(const QString& path) const = 0;
    // The walk of the file or folder at `path` (a link there is followed, links below it are not): its
    // files of several names among the entries, or, with `everyEntry`, every entry below it.
    virtual FolderCount count(const QString& path, bool everyEntry) const = 0;
};

// The file system itself.
class LiveModelFolderLooks : public ModelFolderLooks {
public:
    FolderPlace place(const QString& path) const override;
    FolderCount count(const QString& path, bool everyEntry) const override;

    static std::shared_ptr<const ModelFolderLooks> shared();
};

// One watched model folder and, once measured, the disk it takes. One measurement lists and measures
// them for the live disk figure and the Storage settings alike.
struct ModelFolderSize {
    // As listed: the default path or the user's own text, never resolved.
    QString path;
    bool isCustom = false;
    // Allocated bytes the folder adds: a file met under several names, in several folders, counts in the
    // first folder measured that holds it. Absent until measured.
    std::optional<quint64> bytes;
    // For another user's store that detection found (Ollama's system service): that user's name.
    std::optional<QString> otherOwner = {};
    // False for such a store that cannot be read: its size is unknown, not 0.
    bool isReadable = true;
    // False for a folder that did not answer (the scan's walk or this measurement's look), or that holds
    // one that did not (a network folder whose server is gone): its size is unknown and it is not
    // measured, as the walk would hang.
    bool answers = true;
    // A folder outside the others where the scan found models (the Storage pane's): `bytes` is what
    // those models take, never a walk of the whole folder, which may hold anything else.
    bool holdsScannedModels = false;
    // Where the folder leads, every link resolved, as found when it was listed; its standard form where it
    // was not looked at.
    QString place = {};

    const QString& id() const { return path; }
    bool operator==(const ModelFolderSize&) const = default;

    // The six folders under the home folder where runtimes and model libraries keep their files.
    static QStringList defaultFolderPaths(const QString& homeDirectory);

    // The paths folders() asks about, each once in standard form: the default paths, other users' stores
    // and the custom paths, but those at or inside a folder of `notAnsweringFolders`.
    static QStringList pathsToLookAt(const QStringList& customPaths, const QString& homeDirectory,
                                     const QList<OtherUsersModelStore>& otherUsersStores,
                                     const QStringList& notAnsweringFolders);

    // The folders to show and measure, from what was found at each path (`looked`, by standard form; a
    // path missing from it was not looked at): the default folders found to be folders, then other
    // users' stores, then every custom path whether or not it exists, then the folders of
    // `notAnsweringFolders` that none of these holds. Paths that lead to one place are listed once, under
    // the first spelling. Every `bytes` is absent. A folder at, inside or around one that does not answer
    // is marked so. Looks at nothing on disk.
    static QList<ModelFolderSize> folders(const QStringList& customPaths, const QString& homeDirectory,
                                          const QList<OtherUsersModelStore>& otherUsersStores,
                                          const QStringList& notAnsweringFolders,
                                          const QHash<QString, FolderPlace>& looked);

    // The listed folders to walk, by index, in the order they are walked: those inside another listed
    // folder first, so each keeps its own files and the folder around it counts the rest. Folders that do
    // not answer, cannot be read or hold scanned models are not walked.
    static QList<qsizetype> walkOrder(const QList<ModelFolderSize>& folders);
    // Whether the folder at `index` lies inside another listed folder or around one: its walk must tell
    // every entry it meets, not only files of several names.
    static bool sharesEntries(const QList<ModelFolderSize>& folders, qsizetype index);
    // What one folder's walk adds to those walked before it: its bytes less those of the entries
    // `counted` holds already, which then holds this walk's entries too.
    static quint64 uncountedBytes(const FolderCount& count, QSet<FileIdentity>& counted);

    // Every place a listed folder covers: where it leads, and its own spelling.
    static QStringList coveredPlaces(const QList<ModelFolderSize>& folders);
    // The folders where the scan found models outside every place of `covered`, so the total counts every
    // model the scan lists: the folder holding each model's file or folder (a folder inside another such
    // folder counts with it), in path order, each with the bytes its models take (onDiskTotal), a file
    // of `counted` (one the walks counted under another name) adding nothing, and `holdsScannedModels`
    // set.
    static QList<ModelFolderSize> foldersOfScannedModels(const QList<DetectedModel>& models,
                                                         const QStringList& covered,
                                                         const QSet<FileIdentity>& counted = {});

    // The sum of the folders' bytes (unmeasured counts 0); saturates instead of wrapping.
    static quint64 totalBytes(const QList<ModelFolderSize>& folders);
};

// What one measurement of the watched model folders found.
struct MeasuredFolders {
    // In list order, each with what it adds to the total.
    QList<ModelFolderSize> folders = {};
    // Where the listed folders lie (ModelFolderSize::coveredPlaces): models found outside them lie in
    // folders of their own.
    QStringList covered = {};
    // The files of several names the walks counted, so a model's file under another name adds nothing.
    QSet<FileIdentity> counted = {};
    // Every folder is measured, or known not to be measurable.
    bool complete = false;

    friend bool operator==(const MeasuredFolders&, const MeasuredFolders&) = default;
};

} // namespace tarnwell
