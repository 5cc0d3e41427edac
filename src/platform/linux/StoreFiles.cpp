#include "platform/linux/StoreFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    StoreFileRead result;
    // O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused just below).
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        result.state = errno == ENOENT ? StoreFileRead::State::missing : StoreFileRead::State::unusable;
        return result;
    }
    result.state = StoreFileRead::State::unusable;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxBytes) {
        ::close(descriptor);
        return result;
    }
    // The size may change while we read: read at most one byte past the cap to notice a file that grew.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > maxBytes)
                break;
            bytes.resize(qMin<qsizetype>(total * 2 + 4096, qsizetype(maxBytes) + 1));
        }
        const ssize_t count = ::read(descriptor, bytes.data() + total, size_t(bytes.size() - total));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(descriptor);
            return result;
        }
        if (count == 0)
            break;
        total += count;
    }
    ::close(descriptor);
    if (total > maxBytes)
        return result;
    bytes.truncate(total);
    result.state = StoreFileRead::State::read;
    result.bytes = std::move(bytes);
    return result;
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
