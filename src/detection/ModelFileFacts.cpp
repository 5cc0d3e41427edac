#include "detection/ModelFileFacts.h"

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

} // namespace

LiveModelFileFacts::LiveModelFileFacts(uid_t self) : self_(self) {}

LiveModelFileFacts::LiveModelFileFacts() : LiveModelFileFacts(::getuid()) {}

QList<DetectedModel> LiveModelFileFacts::gather(QList<DetectedModel> models, const WalkedFiles& walked) const {
    QHash<QString, std::optional<uid_t>> folderOwners;
    paths::ResolvedPaths resolvedPaths;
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
    for (DetectedModel& model : models) {
        if (!model.diskPath || model.diskPath->isEmpty()) {
            model.fileFacts.reset();
            continue;
        }
        // Met by a walk of this scan in its folder: a regular file, no link, at its resolved path.
        if (const auto met = walked.constFind(*model.diskPath); met != walked.constEnd()) {
            model.fileFacts = ModelFileFacts{*model.diskPath, reasonFor(met->owner, met->folderOwner), met->identity};
            continue;
        }
        const QString standard = paths::standardized(*model.diskPath);
        const qsizetype slash = standard.lastIndexOf(QLatin1Char('/'));
        const QString folderPath = slash <= 0 ? QStringLiteral("/") : standard.left(slash);
        auto folderOwner = folderOwners.find(folderPath);
        if (folderOwner == folderOwners.end()) {
            const Entry entry = lookAt(folderPath);
            folderOwner = folderOwners.insert(folderPath, entry.exists ? std::optional(entry.owner) : std::nullopt);
        }

        const Entry file = lookAt(standard);
        ModelFileFacts facts;
        facts.resolvedPath = resolvedPaths.ofLookedAt(standard, file.exists && !file.isLink);

        facts.otherUsersStoreReason =
            reasonFor(file.exists ? std::optional(file.owner) : std::nullopt, *folderOwner);
        // Several models may name one file (tags of one blob, hard links): totals count it once by this.
        if (file.exists)
            facts.identity = file.isLink ? identityBehind(standard) : std::optional(file.identity);
        model.fileFacts = std::move(facts);
    }
    return models;
}

} // namespace tarnwell
