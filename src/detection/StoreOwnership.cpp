#include "detection/StoreOwnership.h"

#include "platform/Paths.h"

#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace tarnwell {

namespace {

std::optional<uid_t> ownerOf(const QString& path) {
    struct stat status {};
    if (::lstat(paths::nativeBytes(path).constData(), &status) != 0)
        return std::nullopt;
    return status.st_uid;
}

QString userName(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("#") + QString::number(uid);
}

} // namespace

std::optional<QString> otherUsersStoreReason(const QString& path, uid_t self) {
    const QString standard = paths::standardized(path);
    const std::optional<uid_t> itemOwner = ownerOf(standard);
    if (!itemOwner)
        return std::nullopt;
    // The folder matters only when the item is the user's own.
    const std::optional<uid_t> folderOwner =
        *itemOwner == self ? ownerOf(QFileInfo(standard).path()) : std::optional<uid_t>();
    return otherUsersStoreReason(itemOwner, folderOwner, self);
}

std::optional<QString> otherUsersStoreReason(std::optional<uid_t> itemOwner, std::optional<uid_t> folderOwner,
                                             uid_t self) {
    if (!itemOwner)
        return std::nullopt;
    uid_t owner = *itemOwner;
    if (owner == self) {
        if (!folderOwner || *folderOwner == self)
            return std::nullopt;
        owner = *folderOwner;
    }
    return QStringLiteral("This model belongs to the user \u201c%1\u201d, not to you, so Tarnwell won\u2019t "
                          "move it to the Trash. Remove it as that user or with the app that keeps it.")
        .arg(userName(owner));
}

std::optional<QString> otherUsersStoreReason(const QString& path) {
    return otherUsersStoreReason(path, ::getuid());
}

} // namespace tarnwell
