#include "detection/ModelFolderSize.h"

#include "detection/FolderWalkPool.h"
#include "platform/FolderWalker.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace tarnwell {

namespace {

const char* const defaultRelativePaths[] = {
    ".ollama/models",     ".lmstudio/models",           ".cache/lm-studio",
    ".cache/huggingface", "Library/Caches/huggingface", "Library/Application Support/FluidAudio/Models",
};

struct InodeKey {
    dev_t device;
    ino_t inode;
    bool operator==(const InodeKey&) const = default;
};

struct InodeKeyHash {
    std::size_t operator()(const InodeKey& key) const noexcept {
        return std::hash<quint64>()(quint64(key.inode) * 1000003u ^ quint64(key.device));
    }
};

// Sums allocated sizes below one starting point. A file with several hard links takes its blocks
// once, so the figure is the disk the folder really takes, as du reports it.
class AllocatedSizeWalk {
public:
    quint64 entrySize(const struct stat& info) {
        if (!S_ISDIR(info.st_mode) && info.st_nlink > 1 && !seen_.insert({info.st_dev, info.st_ino}).second)
            return 0;
        return quint64(info.st_blocks) * 512u;
    }

    quint64 run(const QByteArray& path) {
        // The starting point itself may be a link to a folder: it is followed, links below are not.
        const std::optional<struct stat> info = folderwalk::statusAt(path.constData(), LinkPolicy::follow);
        if (!info)
            return 0;
        if (!S_ISDIR(info->st_mode))
            return entrySize(*info);

        const FileDescriptor root = folderwalk::openFolder(path.constData());
        if (!root.isOpen())
            return 0;
        quint64 total = 0;
        folderwalk::TreeLimits limits;
        limits.stopRequested = folderWalksStopping;
        folderwalk::walkStatuses(root.get(), [&](const struct stat& status) { total += entrySize(status); }, limits);
        return total;
    }

private:
    std::unordered_set<InodeKey, InodeKeyHash> seen_;
};

} // namespace

QStringList ModelFolderSize::defaultFolderPaths(const QString& homeDirectory) {
    QStringList result;
    for (const char* relative : defaultRelativePaths)
        result.append(homeDirectory + QLatin1Char('/') + QLatin1String(relative));
    return result;
}

QList<ModelFolderSize> ModelFolderSize::folders(const QStringList& customPaths, const QString& homeDirectory,
                                                const QList<OtherUsersModelStore>& otherUsersStores,
                                                const QStringList& notAnsweringFolders) {
    // Told by the spelling alone: looking at a path inside a folder that does not answer would hang.
    const auto insideNotAnswering = [&](const QString& path) {
        return std::any_of(notAnsweringFolders.begin(), notAnsweringFolders.end(),
                           [&](const QString& folder) { return paths::isSameOrInside(path, folder); });
    };
    const auto holdsNotAnswering = [&](const QString& path) {
        return std::any_of(notAnsweringFolders.begin(), notAnsweringFolders.end(),
                           [&](const QString& folder) { return paths::isSameOrInside(folder, path); });
    };
    QSet<QString> seen;
    // Each listed folder by its spelling and by its key.
    QStringList places;
    QList<ModelFolderSize> result;
    // Listed under `key` (the place it resolves to, or its spelling where it cannot be looked at).
    const auto add = [&](const QString& key, ModelFolderSize folder) {
        if (seen.contains(key))
            return;
        seen.insert(key);
        places << paths::standardized(folder.path) << key;
        folder.answers = folder.answers && !holdsNotAnswering(folder.path) && !holdsNotAnswering(key) &&
                         !insideNotAnswering(key);
        result.append(std::move(folder));
    };
    const auto keyOf = [&](const QString& path) {
        return insideNotAnswering(path) ? paths::standardized(path) : paths::resolved(path);
    };
    for (const QString& path : defaultFolderPaths(homeDirectory)) {
        if (!insideNotAnswering(path) && !QFileInfo(path).isDir())
            continue;
        add(keyOf(path), {path, false, std::nullopt, std::nullopt, true, !insideNotAnswering(path)});
    }
    for (const OtherUsersModelStore& store : otherUsersStores) {
        // An unreadable folder cannot be resolved beyond where it stops; its spelling stands for it.
        add(keyOf(store.path), {store.path, false, std::nullopt, store.ownerName, store.isReadable,
                                !insideNotAnswering(store.path)});
    }
    for (const QString& path : customPaths)
        add(keyOf(path), {path, true, std::nullopt, std::nullopt, true, !insideNotAnswering(path)});
    // A folder that does not answer inside a listed one shows as that one.
    for (const QString& folder : notAnsweringFolders) {
        const bool shown = std::any_of(places.cbegin(), places.cend(),
                                       [&](const QString& place) { return paths::isSameOrInside(folder, place); });
        if (!shown)
            add(paths::standardized(folder), {folder, false, std::nullopt, std::nullopt, true, false});
    }
    return result;
}

quint64 ModelFolderSize::allocatedBytes(const QString& path) {
    if (path.isEmpty())
        return 0;
    return AllocatedSizeWalk().run(paths::nativeBytes(path));
}

QFuture<quint64> ModelFolderSize::size(const QString& path) {
    return runFolderWalk([path] { return allocatedBytes(path); });
}

QFuture<QList<ModelFolderSize>> ModelFolderSize::measure(QList<ModelFolderSize> folders) {
    if (folders.isEmpty())
        return QtFuture::makeReadyFuture(folders);
    return runFolderWalk([folders = std::move(folders)]() mutable {
        for (ModelFolderSize& folder : folders) {
            if (folder.answers)
                folder.bytes = allocatedBytes(folder.path);
        }
        return folders;
    });
}

quint64 ModelFolderSize::totalBytes(const QList<ModelFolderSize>& folders) {
    QHash<QString, quint64> largest;
    for (const ModelFolderSize& folder : folders) {
        quint64& kept = largest[paths::resolved(folder.path)];
        kept = std::max(kept, folder.bytes.value_or(0));
    }
    quint64 total = 0;
    for (const quint64 bytes : std::as_const(largest))
        total += bytes;
    return total;
}

} // namespace tarnwell
