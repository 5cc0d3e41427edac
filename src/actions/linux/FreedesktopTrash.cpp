#include "actions/linux/FreedesktopTrash.h"

#include "actions/linux/FileSystemTop.h"
#include "platform/Paths.h"
#include "platform/linux/FileDescriptor.h"
#include "platform/linux/StoreFiles.h"

#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnwell {

namespace {

constexpr int folderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder `relative` below `root`, reached without crossing a link or leaving `root`.
FileDescriptor openFolderBeneath(int root, const QByteArray& relative, BeneathWalk walk) {
    if (relative.isEmpty())
        return FileDescriptor(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (walk == BeneathWalk::preferOpenat2) {
        open_how how{};
        how.flags = folderFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long descriptor = ::syscall(SYS_openat2, root, relative.constData(), &how, sizeof how);
        if (descriptor >= 0 || errno != ENOSYS)
            return FileDescriptor(int(descriptor));
    }
    // Kernels before 5.6: one folder at a time, each refused when it is a link.
    FileDescriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (const QByteArray& component : relative.split('/')) {
        if (!current.isOpen())
            break;
        if (component.isEmpty() || component == "." || component == "..") {
            errno = EINVAL;
            return FileDescriptor();
        }
        current = FileDescriptor(::openat(current.get(), component.constData(), folderFlags));
    }
    return current;
}

// A Trash folder of ours below `parent`: created 0700 when missing, refused when it is a link, not a
// folder, or someone else's.
FileDescriptor privateFolderAt(int parent, const char* name) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
        return FileDescriptor();
    FileDescriptor folder(::openat(parent, name, folderFlags));
    struct stat status {};
    if (!folder.isOpen() || ::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        return FileDescriptor();
    return folder;
}

struct TrashFolders {
    FileDescriptor files;
    FileDescriptor info;
    // Empty for the home Trash; else the top folder of the file system, to which paths are relative.
    QString topFolder;
    // Where "files" is, for naming what was moved.
    QString filesPath;
};

std::optional<TrashFolders> trashFoldersIn(FileDescriptor trash, QString topFolder, const QString& trashPath) {
    if (!trash.isOpen())
        return std::nullopt;
    TrashFolders folders{privateFolderAt(trash.get(), "files"), privateFolderAt(trash.get(), "info"),
                         std::move(topFolder), trashPath + QStringLiteral("/files")};
    if (!folders.files.isOpen() || !folders.info.isOpen())
        return std::nullopt;
    return folders;
}

// The Trash of the file system `device`: the home Trash when it lies there, else the top folder's.
std::optional<TrashFolders> trashFor(dev_t device, const QString& itemFolder, const QString& dataHome) {
    QDir().mkpath(dataHome);
    struct stat status {};
    if (::stat(paths::nativeBytes(dataHome).constData(), &status) == 0 && status.st_dev == device) {
        const FileDescriptor home(::open(paths::nativeBytes(dataHome).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!home.isOpen())
            return std::nullopt;
        return trashFoldersIn(privateFolderAt(home.get(), "Trash"), {}, dataHome + QStringLiteral("/Trash"));
    }
    const QString top = fileSystemTopFolder(itemFolder, device);
    const FileDescriptor topFolder(::open(paths::nativeBytes(top).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!topFolder.isOpen() || ::fstat(topFolder.get(), &status) != 0 || status.st_dev != device)
        return std::nullopt;
    const QByteArray name = ".Trash-" + QByteArray::number(::geteuid());
    return trashFoldersIn(privateFolderAt(topFolder.get(), name.constData()), top,
                          (top == QLatin1String("/") ? QString() : top) + QLatin1Char('/') + paths::fromNativeBytes(name));
}

QByteArray trashInfo(const QString& originalPath, const QString& topFolder) {
    QString path = originalPath;
    if (!topFolder.isEmpty())
        path = topFolder == QLatin1String("/") ? path.mid(1) : path.mid(topFolder.size() + 1);
    return "[Trash Info]\nPath=" + paths::nativeBytes(path).toPercentEncoding("/") + "\nDeletionDate=" +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "\n";
}

bool renameIntoTrash(int fromFolder, const char* name, int files, const char* trashName) {
    if (::renameat2(fromFolder, name, files, trashName, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // No RENAME_NOREPLACE on this file system: the name was free a moment ago and only we write here.
    struct stat status {};
    if (::fstatat(files, trashName, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromFolder, name, files, trashName) == 0;
}

TrashItemIdentity identityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, mode_t(status.st_mode & S_IFMT)};
}

std::optional<QString> moveBeneath(const QString& root, const QString& relativePath, const QString& dataHome,
                                   const std::optional<TrashItemIdentity>& expected, BeneathWalk walk);

} // namespace

std::optional<TrashItemIdentity> trashItemIdentity(const QString& path) {
    struct stat status {};
    if (::lstat(paths::nativeBytes(path).constData(), &status) != 0)
        return std::nullopt;
    return identityOf(status);
}

bool moveToTrashBeneath(const QString& root, const QString& relativePath, const QString& dataHome,
                        BeneathWalk walk) {
    return moveBeneath(root, relativePath, dataHome, std::nullopt, walk).has_value();
}

std::optional<QString> trashCheckedItemBeneath(const QString& root, const QString& relativePath,
                                               const QString& dataHome, const TrashItemIdentity& expected,
                                               BeneathWalk walk) {
    return moveBeneath(root, relativePath, dataHome, expected, walk);
}

namespace {

std::optional<QString> moveBeneath(const QString& root, const QString& relativePath, const QString& dataHome,
                                   const std::optional<TrashItemIdentity>& expected, BeneathWalk walk) {
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const QByteArray folderPath = paths::nativeBytes(slash < 0 ? QString() : relativePath.left(slash));
    const QByteArray name = paths::nativeBytes(relativePath.mid(slash + 1));
    if (name.isEmpty() || name == "." || name == ".." || relativePath.startsWith(QLatin1Char('/')))
        return std::nullopt;

    const FileDescriptor rootFolder(::open(paths::nativeBytes(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFolder.isOpen())
        return std::nullopt;
    const FileDescriptor folder = openFolderBeneath(rootFolder.get(), folderPath, walk);
    struct stat item {};
    if (!folder.isOpen() || ::fstatat(folder.get(), name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (expected && identityOf(item) != *expected)
        return std::nullopt;

    const QString rootPath = root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
    const QString originalPath = rootPath + QLatin1Char('/') + relativePath;
    const QString itemFolder = rootPath + (folderPath.isEmpty() ? QString() : QLatin1Char('/') + paths::fromNativeBytes(folderPath));
    const std::optional<TrashFolders> trash = trashFor(item.st_dev, itemFolder.isEmpty() ? QStringLiteral("/") : itemFolder, dataHome);
    if (!trash)
        return std::nullopt;

    const QByteArray info = trashInfo(originalPath, trash->topFolder);
    for (int attempt = 1; attempt <= 100; ++attempt) {
        // "name", then "name.2" ... "name.9" as the file managers do; past that a random number, so a
        // Trash holding many items of one name does not cost a walk over all of them.
        const quint32 number = attempt < 10 ? quint32(attempt) : QRandomGenerator::global()->generate();
        const QByteArray trashName = number == 1 ? name : name + '.' + QByteArray::number(number);
        const QByteArray infoName = trashName + ".trashinfo";
        // The info file comes first and claims the name: a Trash never holds an item it cannot restore.
        FileDescriptor infoFile(::openat(trash->info.get(), infoName.constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFile.isOpen()) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written = storefiles::writeAll(infoFile.get(), info) && ::fsync(infoFile.get()) == 0;
        if (!written || ::close(infoFile.release()) != 0) {
            ::unlinkat(trash->info.get(), infoName.constData(), 0);
            return std::nullopt;
        }
        if (renameIntoTrash(folder.get(), name.constData(), trash->files.get(), trashName.constData())) {
            // The place may have been swapped between the look above and the rename: what arrived must
            // be the item looked at, or it goes back and the move has failed.
            struct stat moved {};
            if (::fstatat(trash->files.get(), trashName.constData(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                identityOf(moved) == identityOf(item))
                return trash->filesPath + QLatin1Char('/') + paths::fromNativeBytes(trashName);
            // Put back only where nothing stands now; otherwise it stays in the Trash, restorable.
            if (::renameat2(trash->files.get(), trashName.constData(), folder.get(), name.constData(),
                            RENAME_NOREPLACE) == 0)
                ::unlinkat(trash->info.get(), infoName.constData(), 0);
            return std::nullopt;
        }
        const int error = errno;
        ::unlinkat(trash->info.get(), infoName.constData(), 0);
        if (error != EEXIST && error != ENOTEMPTY)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

} // namespace tarnwell
