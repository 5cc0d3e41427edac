#include "platform/linux/StoreFiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell::storefiles {

bool writeAll(int descriptor, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        written += result;
    }
    return true;
}

namespace {

// rename() that fails instead of replacing an existing entry. File systems without RENAME_NOREPLACE
// get the same guarantee from link() + unlink(), which refuses an existing name too.
bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

StoreFileRead readStoreFile(const QString& path, qint64 maxBytes) {
    return readRegularFile(path, maxBytes, LinkPolicy::refuse);
}

bool replaceStoreFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    const QByteArray target = QFile::encodeName(path);
    // mkostemp creates the file with O_EXCL: an entry already at the temporary name (a link planted
    // there) makes it pick another name, never open that entry.
    QByteArray temporary = target + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool written = ::fchmod(descriptor, mode) == 0 && writeAll(descriptor, bytes) && ::fsync(descriptor) == 0;
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

int removeStaleTemporaryFiles(const QString& path) {
    const QFileInfo store(path);
    const QByteArray folder = QFile::encodeName(store.absolutePath());
    const QByteArray prefix = QFile::encodeName(store.fileName()) + '.';
    DIR* directory = ::opendir(folder.constData());
    if (!directory)
        return 0;
    const auto isTemporaryName = [&prefix](const QByteArray& name) {
        if (!name.startsWith(prefix))
            return false;
        const QByteArray rest = name.mid(prefix.size());
        if (rest == "crashing")
            return true;
        return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
               });
    };
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        struct stat status {};
        if (!isTemporaryName(name) || ::fstatat(::dirfd(directory), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 0777) != 0600)
            continue;
        if (::unlinkat(::dirfd(directory), name.constData(), 0) == 0)
            ++removed;
    }
    ::closedir(directory);
    return removed;
}

QString setAside(const QString& path, const QString& suffix) {
    const QByteArray from = QFile::encodeName(path);
    for (int attempt = 1; attempt <= maxSetAsideNames; ++attempt) {
        const QString aside =
            path + suffix + (attempt == 1 ? QString() : QLatin1Char('-') + QString::number(attempt));
        if (renameWithoutReplacing(from, QFile::encodeName(aside)))
            return aside;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace tarnwell::storefiles
