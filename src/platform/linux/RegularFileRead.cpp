#include "platform/linux/RegularFileRead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwell {

int openRegularFile(const QString& path, LinkPolicy links, struct stat* status) {
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer; it is refused just below.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == LinkPolicy::refuse)
        flags |= O_NOFOLLOW;
    int descriptor = -1;
    do {
        descriptor = ::open(QFile::encodeName(path).constData(), flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return -1;
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(descriptor);
        errno = EINVAL;
        return -1;
    }
    if (status)
        *status = opened;
    return descriptor;
}

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes, LinkPolicy links) {
    RegularFileRead result;
    struct stat status {};
    const int descriptor = openRegularFile(path, links, &status);
    if (descriptor < 0) {
        result.state = errno == ENOENT ? RegularFileRead::State::missing : RegularFileRead::State::unusable;
        return result;
    }
    result.state = RegularFileRead::State::unusable;
    if (maxBytes < 0 || status.st_size > maxBytes) {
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
    result.state = RegularFileRead::State::read;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace tarnwell
