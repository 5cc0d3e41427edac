#include "detection/ModelFileFacts.h"

#include "detection/FolderWalkGate.h"
#include "detection/StoreOwnership.h"
#include "platform/Paths.h"

#include <QHash>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace tarnwell {

namespace {

struct Entry {
    bool exists = false;
    bool isLink = false;
    uid_t owner = 0;
    FileIdentity identity;
};

Entry lookAt(const QString& path) {
    struct stat status {};
    if (::lstat(paths::nativeBytes(path).constData(), &status) != 0)
        return {};
    return {true, S_ISLNK(status.st_mode), status.st_uid, {quint64(status.st_dev), quint64(status.st_ino)}};
}

// The file a link leads to; nothing when it leads nowhere.
std::optional<FileIdentity> identityBehind(const QString& path) {
    struct stat status {};
    if (::stat(paths::nativeBytes(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

// What one look at a folder tells of it and of the files asked for in it, in their order.
struct FolderLook {
    struct File {
        Entry entry;
        QString resolvedPath;
        std::optional<FileIdentity> identity;
    };
    std::optional<uid_t> owner;
    QList<File> files;
};

FolderLook lookInFolder(const QString& folder, const QStringList& files) {
    FolderLook look;
    if (const Entry entry = lookAt(folder); entry.exists)
        look.owner = entry.owner;
    paths::ResolvedPaths resolvedPaths;
    for (const QString& file : files) {
        FolderLook::File seen;
        seen.entry = lookAt(file);
        seen.resolvedPath = resolvedPaths.ofLookedAt(file, seen.entry.exists && !seen.entry.isLink);
        // Several models may name one file (tags of one blob, hard links): totals count it once by this.
        if (seen.entry.exists)
            seen.identity = seen.entry.isLink ? identityBehind(file) : std::optional(seen.entry.identity);
        look.files.append(std::move(seen));
    }
    return look;
}

} // namespace

LiveModelFileFacts::LiveModelFileFacts(uid_t self, std::shared_ptr<FolderWalkGate> gate)
    : self_(self), gate_(std::move(gate)) {}

LiveModelFileFacts::LiveModelFileFacts(uid_t self) : LiveModelFileFacts(self, nullptr) {}

LiveModelFileFacts::LiveModelFileFacts() : LiveModelFileFacts(::getuid()) {}

QList<DetectedModel> LiveModelFileFacts::gather(QList<DetectedModel> models,
                                                const WalkedFiles& walked) const {
    // The reason's text names a user; it is made once per pair of owners.
    QHash<std::pair<qint64, qint64>, std::optional<QString>> reasons;
    const auto reasonFor = [&](std::optional<uid_t> itemOwner, std::optional<uid_t> folderOwner) {
        const std::pair<qint64, qint64> owners{itemOwner ? qint64(*itemOwner) : -1,
                                               folderOwner ? qint64(*folderOwner) : -1};
        auto reason = reasons.find(owners);
        if (reason == reasons.end())
            reason = reasons.insert(owners, otherUsersStoreReason(itemOwner, folderOwner, self_));
        return *reason;
    };
    // The files no walk of this scan met, by folder, and where each model's file stands among them.
    QStringList folders;
    QHash<QString, qsizetype> folderAt;
    QHash<QString, QStringList> filesIn;
    QList<std::pair<qsizetype, qsizetype>> places(models.size(), {-1, -1});
    for (qsizetype at = 0; at < models.size(); ++at) {
        DetectedModel& model = models[at];
        if (!model.diskPath || model.diskPath->isEmpty()) {
            model.fileFacts.reset();
            continue;
        }
        // Met by a walk of this scan in its folder: a regular file, no link, at its resolved path.
        if (const auto met = walked.constFind(*model.diskPath); met != walked.constEnd()) {
            model.fileFacts =
                ModelFileFacts{*model.diskPath, reasonFor(met->owner, met->folderOwner), met->identity};
            continue;
        }
        const QString standard = paths::standardized(*model.diskPath);
        const qsizetype slash = standard.lastIndexOf(QLatin1Char('/'));
        const QString folderPath = slash <= 0 ? QStringLiteral("/") : standard.left(slash);
        auto folder = folderAt.find(folderPath);
        if (folder == folderAt.end()) {
            folder = folderAt.insert(folderPath, folders.size());
            folders.append(folderPath);
        }
        QStringList& files = filesIn[folderPath];
        places[at] = {*folder, files.size()};
        files.append(standard);
    }
    // Each folder is looked at on a walk of its own, so a file on a mount that does not answer holds up
    // nothing but its own folder's look, and its models go without facts for this scan.
    const QList<std::optional<FolderLook>> looks =
        walkEachFolder<FolderLook>(gate_.get(), folders, [filesIn](const QString& folder) {
            return lookInFolder(folder, filesIn.value(folder));
        });
    for (qsizetype at = 0; at < models.size(); ++at) {
        const auto [folder, file] = places.at(at);
        if (folder < 0)
            continue;
        const std::optional<FolderLook>& look = looks.at(folder);
        if (!look) {
            models[at].fileFacts.reset();
            continue;
        }
        const FolderLook::File& seen = look->files.at(file);
        models[at].fileFacts = ModelFileFacts{
            seen.resolvedPath,
            reasonFor(seen.entry.exists ? std::optional(seen.entry.owner) : std::nullopt, look->owner),
            seen.identity};
    }
    return models;
}

} // namespace tarnwell
