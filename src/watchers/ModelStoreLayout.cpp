#include "watchers/ModelStoreLayout.h"

#include "platform/Paths.h"
#include "platform/linux/RegularFileRead.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace tarnwell {

namespace {

const QLatin1String repositoryPrefix("models--");
const QLatin1String blobPrefix("sha256-");
constexpr qint64 maxManifestBytes = 1024 * 1024;
// host/namespace/model/tag below "manifests", with room for stores that nest deeper.
constexpr int maxManifestDepth = 6;
constexpr int maxMeasureDepth = 64;

bool isHexDigest(QStringView text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                      (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                      (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
           });
}

std::optional<struct stat> linkStatus(const QString& path) {
    struct stat status {};
    if (::lstat(paths::nativeBytes(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// The names in a folder, or none when it cannot be listed.
std::optional<QStringList> entryNames(const QString& folder) {
    DIR* directory = ::opendir(paths::nativeBytes(folder).constData());
    if (!directory)
        return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(directory)) {
        const QString name = paths::fromNativeBytes(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    ::closedir(directory);
    names.sort();
    return names;
}

// An entry below "manifests" that is not a folder we could list.
struct ManifestEntry {
    QString path;
    // A folder that could not be listed: whatever it holds is unknown.
    bool unlistedFolder = false;
};

void collectManifests(const QString& folder, int depth, QList<ManifestEntry>& found) {
    if (depth > maxManifestDepth)
        return;
    const std::optional<QStringList> names = entryNames(folder);
    if (!names) {
        found.append({folder, true});
        return;
    }
    for (const QString& name : *names) {
        const QString path = folder + QLatin1Char('/') + name;
        const std::optional<struct stat> status = linkStatus(path);
        if (!status)
            continue;
        if (S_ISDIR(status->st_mode))
            collectManifests(path, depth + 1, found);
        else
            found.append({path, false});
    }
}

enum class Naming { names, doesNotName, cannotTell };

Naming manifestNaming(const QString& manifest, const QString& digest) {
    // Not through a link: Ollama would follow it to a manifest we cannot see from here.
    const RegularFileRead read = readRegularFile(manifest, maxManifestBytes, LinkPolicy::refuse);
    if (read.isMissing())
        return Naming::doesNotName;
    if (!read.isRead())
        return Naming::cannotTell;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Naming::cannotTell;
    const QJsonObject object = document.object();
    QJsonArray layers = object.value(QLatin1String("layers")).toArray();
    layers.append(object.value(QLatin1String("config")));
    const bool names = std::any_of(layers.begin(), layers.end(), [&](const QJsonValue& layer) {
        return layer.toObject().value(QLatin1String("digest")).toString().compare(digest, Qt::CaseInsensitive) == 0;
    });
    return names ? Naming::names : Naming::doesNotName;
}

// The names Ollama gives the model of a manifest at host/namespace/model/tag, shortest last.
QStringList modelNamesOf(const QString& manifest, const QString& manifestsFolder) {
    const QStringList parts = manifest.mid(manifestsFolder.size() + 1).split(QLatin1Char('/'));
    if (parts.size() != 4)
        return {};
    const QString& host = parts[0];
    const QString& space = parts[1];
    const QString tail = parts[2] + QLatin1Char(':') + parts[3];
    QStringList names{host + QLatin1Char('/') + space + QLatin1Char('/') + tail};
    if (host == QLatin1String("registry.ollama.ai")) {
        names.append(space + QLatin1Char('/') + tail);
        if (space == QLatin1String("library"))
            names.append(tail);
    }
    return names;
}

QString withTag(const QString& modelName) {
    const QString last = modelName.section(QLatin1Char('/'), -1);
    return last.contains(QLatin1Char(':')) ? modelName : modelName + QStringLiteral(":latest");
}

struct Inode {
    quint64 size = 0;
    quint64 links = 0;
    quint64 seen = 0;
};

void measure(const QString& path, int depth, QHash<QPair<quint64, quint64>, Inode>& files) {
    const std::optional<struct stat> status = linkStatus(path);
    if (!status)
        return;
    if (S_ISREG(status->st_mode)) {
        Inode& inode = files[{quint64(status->st_dev), quint64(status->st_ino)}];
        inode.size = quint64(status->st_size);
        inode.links = quint64(status->st_nlink);
        ++inode.seen;
    } else if (S_ISDIR(status->st_mode) && depth < maxMeasureDepth) {
        for (const QString& name : entryNames(path).value_or(QStringList()))
            measure(path + QLatin1Char('/') + name, depth + 1, files);
    }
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
    const QString name = blob.fileName();
    if (!name.startsWith(blobPrefix) || !isHexDigest(QStringView(name).mid(blobPrefix.size())))
        return std::nullopt;
    const QFileInfo blobs(blob.path());
    if (blobs.fileName() != QLatin1String("blobs"))
        return std::nullopt;
    const QString manifestsFolder = blobs.path() + QStringLiteral("/manifests");
    const std::optional<struct stat> folder = linkStatus(manifestsFolder);
    if (!folder || !S_ISDIR(folder->st_mode))
        return std::nullopt;

    const QString digest = QStringLiteral("sha256:") + name.mid(blobPrefix.size());
    const QString wanted = withTag(modelName);
    QList<ManifestEntry> manifests;
    collectManifests(manifestsFolder, 1, manifests);
    OllamaBlobUsers users;
    for (const ManifestEntry& manifest : std::as_const(manifests)) {
        const QStringList names = manifest.unlistedFolder ? QStringList() : modelNamesOf(manifest.path, manifestsFolder);
        const bool own = std::any_of(names.begin(), names.end(), [&](const QString& candidate) {
            return candidate.compare(wanted, Qt::CaseInsensitive) == 0;
        });
        if (own)
            users.ownManifests.append(manifest.path);
        else if (manifest.unlistedFolder || manifestNaming(manifest.path, digest) != Naming::doesNotName)
            users.otherManifests.append(manifest.path);
    }
    return users;
}

quint64 bytesLeavingWith(const QString& path) {
    QHash<QPair<quint64, quint64>, Inode> files;
    measure(paths::standardized(path), 0, files);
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
