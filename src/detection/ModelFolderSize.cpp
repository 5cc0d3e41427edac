#include "detection/ModelFolderSize.h"

#include "detection/FolderWalkPool.h"
#include "platform/FolderWalker.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace tarnwell {

namespace {

const char* const defaultRelativePaths[] = {
    ".ollama/models",     ".lmstudio/models",           ".cache/lm-studio",
    ".cache/huggingface", "Library/Caches/huggingface", "Library/Application Support/FluidAudio/Models",
};

// Sums allocated sizes below one starting point. A file with several hard links takes its blocks
// once, so the figure is the disk the folder really takes, as du reports it; each such file is told with
// its identity, as is every entry when the folder shares entries with another listed folder.
class AllocatedSizeWalk {
public:
    explicit AllocatedSizeWalk(bool everyEntry) : everyEntry_(everyEntry) {}

    void take(const struct stat& info) {
        const quint64 bytes = quint64(info.st_blocks) * 512u;
        if (everyEntry_ || (!S_ISDIR(info.st_mode) && info.st_nlink > 1)) {
            const FileIdentity identity{quint64(info.st_dev), quint64(info.st_ino)};
            if (seen_.contains(identity))
                return;
            seen_.insert(identity);
            count_.entries.append({identity, bytes});
        }
        count_.bytes += bytes;
    }

    FolderCount run(const QByteArray& path) {
        // The starting point itself may be a link to a folder: it is followed, links below are not.
        const std::optional<struct stat> info = folderwalk::statusAt(path.constData(), LinkPolicy::follow);
        if (!info)
            return {};
        if (!S_ISDIR(info->st_mode)) {
            take(*info);
            return std::move(count_);
        }
        const FileDescriptor root = folderwalk::openFolder(path.constData());
        if (!root.isOpen())
            return {};
        folderwalk::TreeLimits limits;
        limits.stopRequested = folderWalksStopping;
        folderwalk::walkStatuses(
            root.get(), [this](const struct stat& status) { take(status); }, limits);
        return std::move(count_);
    }

private:
    const bool everyEntry_;
    QSet<FileIdentity> seen_;
    FolderCount count_;
};

// paths::isSameOrInside for paths already in standard form: it is asked for every model of a sample
// against every covered place, so neither is made standard again.
bool inside(const QString& path, const QString& folder) {
    return path == folder || folder == QLatin1String("/") ||
           (path.startsWith(folder) && path.size() > folder.size() &&
            path.at(folder.size()) == QLatin1Char('/'));
}

// Where among the kept folders (none inside another) the one holding `path` stands, -1 if none does: at
// most one of its parents is kept.
qsizetype keptParentOf(const QString& path, const QHash<QString, qsizetype>& keptAt) {
    if (const auto root = keptAt.constFind(QStringLiteral("/")); root != keptAt.cend())
        return *root;
    for (qsizetype slash = path.indexOf(QLatin1Char('/'), 1); slash > 0;
         slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        if (const auto parent = keptAt.constFind(path.left(slash)); parent != keptAt.cend())
            return *parent;
    }
    return -1;
}

bool anyInside(const QString& path, const QStringList& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const QString& folder) { return paths::isSameOrInside(path, folder); });
}

bool holdsAny(const QString& path, const QStringList& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const QString& folder) { return paths::isSameOrInside(folder, path); });
}

} // namespace

QStringList ModelFolderSize::defaultFolderPaths(const QString& homeDirectory) {
    QStringList result;
    for (const char* relative : defaultRelativePaths)
        result.append(homeDirectory + QLatin1Char('/') + QLatin1String(relative));
    return result;
}

FolderPlace LiveModelFolderLooks::place(const QString& path) const {
    // The look at the path itself follows a link there, as the listing of a folder would.
    return {QFileInfo(path).isDir(), paths::resolved(path)};
}

FolderCount LiveModelFolderLooks::count(const QString& path, bool everyEntry) const {
    if (path.isEmpty())
        return {};
    return AllocatedSizeWalk(everyEntry).run(paths::nativeBytes(path));
}

std::shared_ptr<const ModelFolderLooks> LiveModelFolderLooks::shared() {
    static const auto looks = std::make_shared<const LiveModelFolderLooks>();
    return looks;
}

QStringList ModelFolderSize::pathsToLookAt(const QStringList& customPaths, const QString& homeDirectory,
                                           const QList<OtherUsersModelStore>& otherUsersStores,
                                           const QStringList& notAnsweringFolders) {
    QStringList candidates = defaultFolderPaths(homeDirectory);
    for (const OtherUsersModelStore& store : otherUsersStores)
        candidates.append(store.path);
    candidates += customPaths;
    QStringList looked;
    for (const QString& path : std::as_const(candidates)) {
        // Told by the spelling alone: looking at a path inside a folder that does not answer would hang.
        const QString standard = paths::standardized(path);
        if (!anyInside(standard, notAnsweringFolders) && !looked.contains(standard))
            looked.append(standard);
    }
    return looked;
}

QList<ModelFolderSize> ModelFolderSize::folders(const QStringList& customPaths, const QString& homeDirectory,
                                                const QList<OtherUsersModelStore>& otherUsersStores,
                                                const QStringList& notAnsweringFolders,
                                                const QHash<QString, FolderPlace>& looked) {
    const auto insideNotAnswering = [&](const QString& path) { return anyInside(path, notAnsweringFolders); };
    const auto placeOf = [&](const QString& path) -> std::optional<FolderPlace> {
        if (insideNotAnswering(path))
            return std::nullopt;
        const auto found = looked.constFind(paths::standardized(path));
        return found != looked.cend() ? std::optional(*found) : std::nullopt;
    };
    QSet<QString> seen;
    // Each listed folder by its spelling and by its place.
    QStringList places;
    QList<ModelFolderSize> result;
    // Listed under where it leads, or its spelling where that is not known.
    const auto add = [&](const QString& path, ModelFolderSize folder) {
        const std::optional<FolderPlace> place = placeOf(path);
        const QString key = place ? place->resolved : paths::standardized(path);
        if (seen.contains(key))
            return;
        seen.insert(key);
        places << paths::standardized(folder.path) << key;
        folder.place = key;
        folder.answers = folder.answers && !insideNotAnswering(key) && !insideNotAnswering(path) &&
                         !holdsAny(folder.path, notAnsweringFolders) && !holdsAny(key, notAnsweringFolders);
        result.append(std::move(folder));
    };
    for (const QString& path : defaultFolderPaths(homeDirectory)) {
        const std::optional<FolderPlace> place = placeOf(path);
        if (!insideNotAnswering(path) && !(place && place->isFolder))
            continue;
        add(path, {path, false, std::nullopt, std::nullopt, true, !insideNotAnswering(path)});
    }
    for (const OtherUsersModelStore& store : otherUsersStores) {
        add(store.path, {store.path, false, std::nullopt, store.ownerName, store.isReadable,
                         !insideNotAnswering(store.path)});
    }
    for (const QString& path : customPaths)
        add(path, {path, true, std::nullopt, std::nullopt, true, !insideNotAnswering(path)});
    // A folder that does not answer inside a listed one shows as that one.
    for (const QString& folder : notAnsweringFolders) {
        const bool shown = std::any_of(places.cbegin(), places.cend(),
                                       [&](const QString& place) { return paths::isSameOrInside(folder, place); });
        if (!shown)
            add(folder, {folder, false, std::nullopt, std::nullopt, true, false});
    }
    return result;
}

bool ModelFolderSize::sharesEntries(const QList<ModelFolderSize>& folders, qsizetype index) {
    const ModelFolderSize& folder = folders.at(index);
    for (qsizetype other = 0; other < folders.size(); ++other) {
        const ModelFolderSize& another = folders.at(other);
        if (other == index || another.holdsScannedModels || !another.answers || !another.isReadable)
            continue;
        if (inside(folder.place, another.place) || inside(another.place, folder.place))
            return true;
    }
    return false;
}

QList<qsizetype> ModelFolderSize::walkOrder(const QList<ModelFolderSize>& folders) {
    QList<qsizetype> inner;
    QList<qsizetype> outer;
    for (qsizetype index = 0; index < folders.size(); ++index) {
        const ModelFolderSize& folder = folders.at(index);
        if (!folder.answers || !folder.isReadable || folder.holdsScannedModels)
            continue;
        const bool nested = std::any_of(folders.begin(), folders.end(), [&](const ModelFolderSize& another) {
            return &another != &folder && another.answers && another.isReadable &&
                   !another.holdsScannedModels && another.place != folder.place &&
                   inside(folder.place, another.place);
        });
        (nested ? inner : outer).append(index);
    }
    // The deepest first, so a folder inside one inside another keeps its own files too.
    std::stable_sort(inner.begin(), inner.end(), [&](qsizetype a, qsizetype b) {
        return folders.at(a).place.count(QLatin1Char('/')) > folders.at(b).place.count(QLatin1Char('/'));
    });
    return inner + outer;
}

quint64 ModelFolderSize::uncountedBytes(const FolderCount& count, QSet<FileIdentity>& counted) {
    quint64 bytes = count.bytes;
    for (const CountedEntry& entry : count.entries) {
        if (counted.contains(entry.identity))
            bytes -= std::min(bytes, entry.bytes);
        else
            counted.insert(entry.identity);
    }
    return bytes;
}

QStringList ModelFolderSize::coveredPlaces(const QList<ModelFolderSize>& folders) {
    QStringList covered;
    for (const ModelFolderSize& folder : folders) {
        if (folder.holdsScannedModels)
            continue;
        // Where it leads is known only of a folder that answered its look.
        if (folder.answers && !folder.place.isEmpty())
            covered << folder.place;
        covered << paths::standardized(folder.path);
    }
    covered.removeDuplicates();
    return covered;
}

QList<ModelFolderSize> ModelFolderSize::foldersOfScannedModels(const QList<DetectedModel>& models,
                                                               const QStringList& covered,
                                                               const QSet<FileIdentity>& counted) {
    // The models are pointed to, not copied: the folders are found again whenever a sample's models change.
    QMap<QString, QList<const DetectedModel*>> byFolder;
    for (const DetectedModel& model : models) {
        if (!model.diskPath || model.diskPath->isEmpty())
            continue;
        const QString spelt = paths::standardized(*model.diskPath);
        // Where the file really is, as the scan resolved it.
        const QString place = model.fileFacts ? model.fileFacts->resolvedPath : spelt;
        if (std::any_of(covered.begin(), covered.end(), [&](const QString& folder) {
                return inside(place, folder) || inside(spelt, folder);
            }))
            continue;
        const qsizetype slash = spelt.lastIndexOf(QLatin1Char('/'));
        byFolder[slash <= 0 ? QStringLiteral("/") : spelt.left(slash)].append(&model);
    }
    // A folder comes before the folders inside it in path order, so each takes in those below it: the
    // one kept that holds it is among its own parents, looked up rather than searched for among all.
    QList<std::pair<QString, QList<const DetectedModel*>>> kept;
    QHash<QString, qsizetype> keptAt;
    for (auto folder = byFolder.cbegin(); folder != byFolder.cend(); ++folder) {
        const qsizetype outer = keptParentOf(folder.key(), keptAt);
        if (outer >= 0) {
            kept[outer].second += folder.value();
        } else {
            keptAt.insert(folder.key(), kept.size());
            kept.append({folder.key(), folder.value()});
        }
    }
    QList<ModelFolderSize> folders;
    for (auto& [path, held] : kept) {
        // A file the walks counted under another name takes no more room here.
        held.removeIf([&](const DetectedModel* model) {
            return model->fileFacts && model->fileFacts->identity &&
                   counted.contains(*model->fileFacts->identity);
        });
        ModelFolderSize folder{path, false, onDiskTotal(held)};
        folder.holdsScannedModels = true;
        folder.place = path;
        folders.append(folder);
    }
    return folders;
}

quint64 ModelFolderSize::totalBytes(const QList<ModelFolderSize>& folders) {
    quint64 total = 0;
    for (const ModelFolderSize& folder : folders) {
        const quint64 bytes = folder.bytes.value_or(0);
        total = bytes > std::numeric_limits<quint64>::max() - total ? std::numeric_limits<quint64>::max()
                                                                    : total + bytes;
    }
    return total;
}

} // namespace tarnwell
