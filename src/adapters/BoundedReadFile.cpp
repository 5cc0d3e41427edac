#include "adapters/BoundedReadFile.h"

#include <algorithm>

namespace tarnwell {

std::unique_ptr<LocalBoundedReadFile> LocalBoundedReadFile::open(const QString& path) {
    std::unique_ptr<LocalBoundedReadFile> file(new LocalBoundedReadFile(path));
    if (!file->file_.open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}

std::optional<QByteArray> LocalBoundedReadFile::read(qint64 offset, qint64 maxBytes) {
    if (offset < 0 || maxBytes < 0 || !file_.seek(offset))
        return std::nullopt;
    // Read in chunks so the buffer follows the data: the size on record may be stale or zero (files
    // under /proc), and a window of megabytes over a file of a few bytes must not allocate the window.
    constexpr qint64 chunkBytes = 256 * 1024;
    QByteArray result;
    while (result.size() < maxBytes) {
        const qint64 want = std::min(chunkBytes, maxBytes - result.size());
        const qsizetype before = result.size();
        result.resize(before + want);
        const qint64 got = file_.read(result.data() + before, want);
        if (got < 0)
            return std::nullopt;
        result.resize(before + got);
        if (got == 0)
            break;
    }
    return result;
}

std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes) {
    const std::unique_ptr<LocalBoundedReadFile> file = LocalBoundedReadFile::open(path);
    const std::optional<QByteArray> bytes = file ? file->read(0, maxBytes + 1) : std::nullopt;
    if (!bytes || bytes->size() > maxBytes)
        return std::nullopt;
    return bytes;
}

} // namespace tarnwell
