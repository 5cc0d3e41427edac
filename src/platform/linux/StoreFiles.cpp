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

QByteArray temporaryPathFor(const QString& path, QByteArrayView tail) {
    const QFileInfo store(path);
    return QFile::encodeName(store.absolutePath()) + "/." + QFile::encodeName(store.fileName()) + temporaryMarker +
           tail.toByteArray();
}

int createTemporaryFileFor(const QString& path, QByteArray& temporary) {
    // mkostemp creates the file with O_EXCL: an entry already at the temporary name (a link planted
    // there) makes it pick another name, never open that entry.
    temporary = temporaryPathFor(path, "XXXXXX");
    return ::mkostemp(temporary.data(), O_CLOEXEC);
}

bool replaceStoreFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    const int descriptor = createTemporaryFileFor(path, temporary);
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

namespace {

// "." + a store's name + temporaryMarker + six letters or digits, or the fatal-signal handler's tail.
bool isTemporaryName(QByteArrayView name) {
    const QByteArrayView marker(temporaryMarker);
    const qsizetype at = name.lastIndexOf(marker);
    // A hidden name with a store's name of at least one character before the marker.
    if (at < 2 || !name.startsWith('.'))
        return false;
    const QByteArrayView tail = name.sliced(at + marker.size());
    if (tail == QByteArrayView(crashTemporaryTail))
        return true;
    return tail.size() == 6 && std::all_of(tail.begin(), tail.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

} // namespace

int removeStaleTemporaryFiles(const QString& folder, const QDateTime& now) {
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return 0;
    const qint64 staleBeforeMs = now.toMSecsSinceEpoch() - staleTemporaryAgeSeconds * 1000;
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const char* name = entry->d_name;
        struct stat status {};
        if (!isTemporaryName(name) || ::fstatat(::dirfd(directory), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        const qint64 modifiedMs = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
        if (modifiedMs >= staleBeforeMs)
            continue;
        if (::unlinkat(::dirfd(directory), name, 0) == 0)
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
