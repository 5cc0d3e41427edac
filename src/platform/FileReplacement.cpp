#include "platform/FileReplacement.h"

#include "platform/linux/StoreFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {

namespace {

QString errorText(int error) {
    return qt_error_string(error);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Copies everything `from` holds into `to`; false with errno set on failure.
bool copyContents(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (!writeAll(to, buffer, got))
            return false;
    }
}

} // namespace

std::optional<QString> replaceFileWithCopy(const QString& source, const QString& destination) {
    const QByteArray target = QFile::encodeName(destination);
    struct stat status;
    if (::lstat(target.constData(), &status) == 0) {
        if (!S_ISREG(status.st_mode))
            return QStringLiteral("“%1” already exists and isn’t a file.").arg(QFileInfo(destination).fileName());
    } else if (errno != ENOENT) {
        return errorText(errno);
    }

    Descriptor input;
    input.fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (input.fd < 0)
        return errorText(errno);

    // A new name beside the destination, created exclusively, so it never opens a link.
    QByteArray temporary;
    Descriptor output;
    output.fd = storefiles::createTemporaryFileFor(destination, temporary);
    if (output.fd < 0)
        return errorText(errno);
    const auto discard = [&temporary](int error) {
        ::unlink(temporary.constData());
        return std::optional<QString>(errorText(error));
    };
    if (!copyContents(input.fd, output.fd) || ::fsync(output.fd) != 0)
        return discard(errno);
    const int closing = ::close(output.fd);
    output.fd = -1;
    if (closing != 0)
        return discard(errno);
    // rename() replaces a file or a link itself and refuses a folder.
    if (::rename(temporary.constData(), target.constData()) != 0)
        return discard(errno);
    return std::nullopt;
}

} // namespace tarnwell
