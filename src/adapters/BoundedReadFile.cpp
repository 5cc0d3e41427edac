#include "adapters/BoundedReadFile.h"

#include "platform/linux/RegularFileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace tarnwell {

qint64 BoundedReadFile::readInto(qint64 offset, char* into, qint64 maxBytes) {
    const std::optional<QByteArray> bytes = read(offset, maxBytes);
    if (!bytes)
        return -1;
    const qint64 count = std::min<qint64>(bytes->size(), maxBytes);
    std::memcpy(into, bytes->constData(), std::size_t(count));
    return count;
}

std::unique_ptr<LocalBoundedReadFile> LocalBoundedReadFile::open(const QString& path) {
    // Model files are often links into a blob store (Hugging Face, Ollama's own links): what the link
    // leads to is what must be a regular file. A FIFO or a device behind a model's name is no model.
    const int descriptor = openRegularFile(path, LinkPolicy::follow);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<LocalBoundedReadFile>(new LocalBoundedReadFile(descriptor));
}

LocalBoundedReadFile::~LocalBoundedReadFile() {
    ::close(descriptor_);
}

qint64 LocalBoundedReadFile::readInto(qint64 offset, char* into, qint64 maxBytes) {
    if (offset < 0 || maxBytes < 0)
        return -1;
    qint64 total = 0;
    // pread may return less than asked before the end of the file (a signal, a pipe-like file under
    // /proc); keep asking until the end or the bound.
    while (total < maxBytes) {
        const ssize_t count = ::pread(descriptor_, into + total, std::size_t(maxBytes - total), offset + total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        total += count;
    }
    return total;
}

std::optional<QByteArray> LocalBoundedReadFile::read(qint64 offset, qint64 maxBytes) {
    if (offset < 0 || maxBytes < 0)
        return std::nullopt;
    // Read in chunks so the buffer follows the data: the size on record may be stale or zero (files
    // under /proc), and a window of megabytes over a file of a few bytes must not allocate the window.
    constexpr qint64 chunkBytes = 256 * 1024;
    QByteArray result;
    while (result.size() < maxBytes) {
        const qint64 want = std::min(chunkBytes, maxBytes - result.size());
        const qsizetype before = result.size();
        result.resize(before + want);
        const qint64 got = readInto(offset + before, result.data() + before, want);
        if (got < 0)
            return std::nullopt;
        result.resize(before + got);
        if (got < want)
            break;
    }
    return result;
}

std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes) {
    RegularFileRead read = readRegularFile(path, maxBytes, LinkPolicy::follow);
    if (!read.isRead())
        return std::nullopt;
    return std::move(read.bytes);
}

} // namespace tarnwell
