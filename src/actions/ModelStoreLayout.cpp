#include "actions/ModelStoreLayout.h"

#include "detection/OllamaStoreLayout.h"
#include "platform/FolderWalker.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

#include <limits>

namespace tarnwell {

namespace {

const QLatin1String repositoryPrefix("models--");
constexpr int maxMeasureDepth = 64;

enum class Naming { names, doesNotName, cannotTell };

// Whether the entry names the blob of `digest`: a link, anything but a regular file, and a file that is
// not a manifest may lead Ollama to any blob, as may a folder that could not be listed.
Naming namingOf(const ollamastore::ManifestEntry& entry, const QString& digest) {
    if (entry.kind == ollamastore::ManifestEntry::Kind::unlistedFolder ||
        entry.kind == ollamastore::ManifestEntry::Kind::tooDeep)
        return Naming::cannotTell;
    const ollamastore::ManifestRead manifest = ollamastore::readManifest(entry.path);
    switch (manifest.state) {
    case ollamastore::ManifestRead::State::missing:
        return Naming::doesNotName;
    case ollamastore::ManifestRead::State::unusable:
        return Naming::cannotTell;
    case ollamastore::ManifestRead::State::manifest:
        break;
    }
    return ollamastore::namesDigest(manifest.object, digest) ? Naming::names : Naming::doesNotName;
}

struct Inode {
    quint64 size = 0;
    quint64 links = 0;
    quint64 seen = 0;
};

using Inodes = QHash<QPair<quint64, quint64>, Inode>;

void addRegularFile(const struct stat& status, Inodes& files) {
    Inode& inode = files[{quint64(status.st_dev), quint64(status.st_ino)}];
    inode.size = quint64(status.st_size);
    inode.links = quint64(status.st_nlink);
    ++inode.seen;
}

// The regular files at and below `path`, links not followed, folders no deeper than maxMeasureDepth.
void measure(const QString& path, Inodes& files) {
    const QByteArray native = paths::nativeBytes(path);
    const std::optional<struct stat> status = folderwalk::statusAt(native.constData(), LinkPolicy::refuse);
    if (!status)
        return;
    if (S_ISREG(status->st_mode)) {
        addRegularFile(*status, files);
        return;
    }
    if (!S_ISDIR(status->st_mode))
        return;
    const FileDescriptor folder = folderwalk::openFolder(native.constData(), LinkPolicy::refuse);
    if (!folder.isOpen())
        return;
    folderwalk::TreeLimits limits;
    limits.maxDepth = maxMeasureDepth;
    folderwalk::walkStatuses(
        folder.get(),
        [&files](const struct stat& found) {
            if (S_ISREG(found.st_mode))
                addRegularFile(found, files);
        },
        limits);
}

// Whether a folder stands at `path` itself, not a link to one.
bool isPlainFolder(const QString& path) {
    const std::optional<struct stat> status =
        folderwalk::statusAt(paths::nativeBytes(path).constData(), LinkPolicy::refuse);
    return status && S_ISDIR(status->st_mode);
}

} // namespace

std::optional<QString> huggingFaceRepositoryOf(const QString& path) {
    const QString standard = paths::standardized(path);
    const QFileInfo revision(standard);
    const QFileInfo snapshots(revision.path());
    if (revision.fileName().isEmpty() || snapshots.fileName() != QLatin1String("snapshots"))
        return std::nullopt;
    const QFileInfo repository(snapshots.path());
    if (!repository.fileName().startsWith(repositoryPrefix) || repository.fileName() == repositoryPrefix)
        return std::nullopt;
    return repository.filePath();
}

std::optional<OllamaBlobUsers> ollamaBlobUsers(const QString& path, const QString& modelName) {
    const QString standard = paths::standardized(path);
    const QFileInfo blob(standard);
    const std::optional<QString> digest = ollamastore::digestOfBlobFileName(blob.fileName());
    if (!digest)
        return std::nullopt;
    const QFileInfo blobs(blob.path());
    if (blobs.fileName() != QLatin1String("blobs"))
        return std::nullopt;
    const QString store = blobs.path();

    OllamaBlobUsers users;
    // A "blobs" that is a link (or no folder) may be another store's: manifests this walk never sees may
    // name the blob.
    if (!isPlainFolder(blobs.filePath()))
        users.otherManifests.append(blobs.filePath());
    // The first manifest the listing calls `modelName` that names the blob: the listing's own pair of
    // name and weights, for a model it named from a manifest outside Ollama's layout.
    std::optional<QString> listedAs;
    // The manifests at the name's place in another case: the model's own only when none is at its very
    // place, as for a name the server spelled in another case; else they are other models'.
    QList<std::pair<QString, Naming>> otherCase;
    const ollamastore::ManifestsFolder manifests =
        ollamastore::walkManifests(store, ollamastore::ManifestsLink::refuse, [&](const ollamastore::ManifestEntry& entry) {
        const bool isEntry = entry.kind != ollamastore::ManifestEntry::Kind::unlistedFolder &&
                             entry.kind != ollamastore::ManifestEntry::Kind::tooDeep;
        if (isEntry && ollamastore::isManifestOf(entry.place, modelName, Qt::CaseSensitive)) {
            users.ownManifests.append(entry.path);
            return;
        }
        const Naming naming = namingOf(entry, *digest);
        if (isEntry && ollamastore::isManifestOf(entry.place, modelName)) {
            otherCase.append({entry.path, naming});
            return;
        }
        if (naming == Naming::doesNotName)
            return;
        users.otherManifests.append(entry.path);
        if (!listedAs && naming == Naming::names && entry.listedModelName() == modelName)
            listedAs = entry.path;
    });
    switch (manifests) {
    case ollamastore::ManifestsFolder::missing:
        // No manifests at all: nothing of this store can name the blob.
        if (users.otherManifests.isEmpty())
            return std::nullopt;
        return OllamaBlobUsers{{}, users.otherManifests};
    case ollamastore::ManifestsFolder::unusable:
        // A link, something that is no folder, or one we may not open: whatever it leads to may name
        // every blob.
        return OllamaBlobUsers{{}, {store + QStringLiteral("/manifests")}};
    case ollamastore::ManifestsFolder::walked:
        break;
    }
    const bool atItsPlace = !users.ownManifests.isEmpty();
    for (const auto& [path, naming] : std::as_const(otherCase)) {
        if (!atItsPlace)
            users.ownManifests.append(path);
        else if (naming != Naming::doesNotName)
            users.otherManifests.append(path);
    }
    if (users.ownManifests.isEmpty() && listedAs) {
        users.otherManifests.removeOne(*listedAs);
        users.ownManifests.append(*listedAs);
    }
    return users;
}

quint64 bytesLeavingWith(const QString& path) {
    return bytesLeavingWith(QStringList{path});
}

quint64 bytesLeavingWith(const QStringList& paths) {
    Inodes files;
    for (const QString& path : paths)
        measure(paths::standardized(path), files);
    quint64 total = 0;
    for (const Inode& inode : std::as_const(files)) {
        // A file with a hard link elsewhere stays on the disk.
        if (inode.seen < inode.links)
            continue;
        total = inode.size > std::numeric_limits<quint64>::max() - total ? std::numeric_limits<quint64>::max()
                                                                         : total + inode.size;
    }
    return total;
}

} // namespace tarnwell
