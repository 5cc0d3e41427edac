#pragma once

#include "adapters/FolderEntries.h"
#include "adapters/GGUFHeaderReader.h"
#include "adapters/WalkCaches.h"
#include "detection/DetectionRecords.h"

#include <QFileInfo>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace tarnwell {

class FileDescriptor;
class FolderWalkGate;
class PlatformLayout;

// Finds GGUF model files (the llama.cpp family's format) in the folders where such files are usually
// kept and in the folders the user asked to watch, and reports one model per file with what its header
// says. Reports no applications and never marks a model loaded. A plain value: each scan may build a
// new one; detect() touches only the file system and may run on any thread. Given the engine's walk
// caches, it lists only folders that changed since an earlier scan and reads only headers of files
// that changed; without them, it reads everything every time. When the caches' folder statuses are
// backed by change notices, a root under which nothing changed is not walked at all: its last walk is
// handed on, and a scan whose roots all found what they found before keeps the last result's revision
// (AdapterResult::revision). Without notices every scan walks. Given a walk gate, each folder is looked
// at on its own within the gate's time limit: what lies in a folder that does not answer is left out.
class GGUFScanner : public DetectionAdapter {
public:
    // Lists a folder met on a walk (`path` is where the walk met it); by default through the walk caches.
    using Lister = std::function<std::shared_ptr<const folders::Listing>(
        folders::WalkFolder& folder, const QString& path, folders::ListingCache* cache)>;

    // Folders `exclusions` skips are never entered; see defaultExclusions().
    GGUFScanner(QStringList folders, int maxDepth, folders::WalkExclusions exclusions = {},
                std::shared_ptr<WalkCaches> caches = {}, std::shared_ptr<FolderWalkGate> gate = {},
                Lister lister = {});

    // The usual places, in order: the application-support folder, ~/models, ~/.cache/lm-studio,
    // ~/.cache/huggingface, the caches folder's huggingface, ~/.ollama and ~/Documents/models.
    static QStringList defaultFolders(const PlatformLayout& layout);
    // Folders inside the default ones that hold no models of the user's: the stores of the user's data
    // folder that the unclaimed scan passes over too (the desktop's trash among them).
    static folders::WalkExclusions defaultExclusions(const PlatformLayout& layout);
    // The depth the engine walks to: files at most this many folder levels below a root.
    static constexpr int defaultMaxDepth = 6;
    // Without a walk gate (which gives each root a thread), at most this many roots are walked at once;
    // a root's headers are read on at most this many threads.
    static constexpr int maxRootWalkers = 8;
    static constexpr int maxHeaderReaders = 4;
    // A walk that met this many files or more notes a large release (noteLargeRelease) as it ends.
    static constexpr std::size_t largeWalkFiles = 4096;
    // The scanner of one scan: the default folders, then the watched ones, to the default depth.
    static GGUFScanner withDefaults(const PlatformLayout& layout, const QStringList& watchedFolders,
                                    std::shared_ptr<WalkCaches> caches = {},
                                    std::shared_ptr<FolderWalkGate> gate = {});

    const QStringList& folders() const { return folders_; }
    int maxDepth() const { return maxDepth_; }

    Runtime runtime() const override { return Runtime::llamaCpp; }
    AdapterResult detect(const QList<ProcessSample>& processes) const override;
    // With walk caches backed by change notices, a result whose roots found what they found for the
    // result of `heldRevision` leaves its lists out.
    AdapterResult detectSince(const QList<ProcessSample>& processes, quint64 heldRevision) const override;

    // The GGUF files below the roots, each root's walk depth-first in name order; a file may appear
    // twice when two roots overlap or a link leads to it.
    QStringList findFiles() const;
    // The model for one file at its resolved path; nothing when the file is not readable.
    static std::optional<DetectedModel> makeModel(const QString& resolvedPath);
    // "gguf/" and the SHA-256 of the path's bytes on disk (UTF-8 for a name in UTF-8; see
    // paths::nativeBytes) in lower-case hexadecimal.
    static QString modelID(const QString& resolvedPath);
    // True for a path that lies in a "layers" or "shared" folder below a meshllm layer repository of
    // the Hugging Face cache: the parts of split models that are no models of their own.
    static bool isMeshLayerPath(const QString& path);

private:
    // A GGUF file found: its resolved path and, for a file met in a folder rather than through a link,
    // that open folder, its owner and the entry's name (kept alive by the listing), so it is looked at
    // relative to the folder, on any thread; let go of once it has been.
    struct Found {
        QString path;
        std::shared_ptr<const FileDescriptor> folder = {};
        uid_t folderOwner = 0;
        std::shared_ptr<const folders::Listing> listing = {};
        const char* name = nullptr;
    };
    using Visit = std::function<void(const Found&)>;

    // The folders that exist, resolved, each once, in the order given.
    QStringList walkRoots() const;
    // Where a folder leads, links resolved; nothing when it is not a folder.
    static std::optional<QString> rootAt(const QString& folder);
    // What a model of a file below a root is made of, with what the walk saw of the file when it met it
    // in a folder. The model itself is made in the result: a scan of many files would otherwise fill a
    // second list of whole models, fresh memory each scan.
    using Made = GGUFWalkedModel;
    // The models of the GGUF files below one root, in the order the walk meets them (the very list kept
    // for later scans when the walk was kept or handed on).
    struct RootModels {
        std::shared_ptr<const std::vector<Made>> found;
    };
    // What a walk met that decides whether it may be handed on: every folder with its watch's
    // generation, and anything the notices cannot vouch for.
    struct WalkRecord {
        std::vector<folders::WatchedFolder> folders;
        bool inDoubt = false;
        qint64 freshestNs = 0;
    };
    // `mayHandOn`: the root is one of the folders as given, not reached through a link.
    RootModels modelsBelow(const QString& root, const QStringList& roots, bool mayHandOn) const;
    // Whether the walk kept for the root still holds: the notices vouch for every folder it walked.
    bool walkStillHolds(const QString& root, const RootWalkMemos::Walk& kept) const;
    RootWalkMemos::Setting settingFor(const QStringList& roots) const;
    void walkRoot(const QString& root, const QStringList& roots, const Visit& visit,
                  WalkRecord* record = nullptr) const;
    void forEachFile(const Visit& visit) const;
    void walk(folders::WalkFolder& folder, const QString& path, int depth, const QStringList& roots,
              const Visit& visit, WalkRecord* record) const;
    static std::optional<QString> resolveLinkedFile(const QString& link, const QStringList& roots);
    // The file's status when it is a regular file we may read; nothing else is read.
    static std::optional<struct stat> readableFileStatus(const Found& file);
    static Made madeOf(const QString& path, const struct stat& status, std::optional<GGUFModelInfo> header);
    static DetectedModel modelFor(const Made& made);
    // The result made of what each root found.
    static AdapterResult resultOf(const std::vector<std::optional<RootModels>>& found);

    QStringList folders_;
    int maxDepth_;
    folders::WalkExclusions exclusions_;
    std::shared_ptr<WalkCaches> caches_;
    std::shared_ptr<FolderWalkGate> gate_;
    Lister lister_;
};

} // namespace tarnwell
