#include "adapters/WalkCaches.h"

#include "platform/Paths.h"

namespace tarnwell {

namespace {

qint64 nanoseconds(const timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The bytes of the texts a header's answer holds beyond the answer itself.
qsizetype textBytes(const std::optional<GGUFModelInfo>& info) {
    if (!info)
        return 0;
    qsizetype bytes = 0;
    for (const std::optional<QString>* text : {&info->architecture, &info->name, &info->quantization}) {
        if (*text && !(*text)->isEmpty())
            bytes += qsizetype(sizeof(QArrayData)) + (*text)->capacity() * qsizetype(sizeof(QChar));
    }
    return bytes;
}

} // namespace

FileStamp FileStamp::of(const struct stat& status) {
    return {qint64(status.st_size), nanoseconds(status.st_mtim)};
}

folders::ListingCache::Limits WalkCaches::defaultListingLimits() {
    folders::ListingCache::Limits limits;
    // Some 30,000 folders with no entry a walk for models looks at, or 60,000 such entries of names of
    // twenty bytes: more than the walks of a home take in.
    limits.maxWeight = 8 * 1024 * 1024;
    return limits;
}

GGUFHeaderCache::Limits WalkCaches::defaultHeaderLimits() {
    GGUFHeaderCache::Limits limits;
    // Some 35,000 model files of about 450 bytes each.
    limits.maxWeight = 16 * 1024 * 1024;
    return limits;
}

WalkCaches::WalkCaches(const Limits& limits, const Clock& clock)
    : listings(
          limits.listings,
          [](const std::shared_ptr<const folders::Listing>& listing) { return listing ? listing->memoryBytes() : 0; },
          clock),
      headers(limits.headers, textBytes, clock) {}

std::optional<std::optional<GGUFModelInfo>> keptModelInfo(GGUFHeaderCache& cache, const struct stat& status) {
    return cache.find(GGUFHeaderCache::keyOf(status.st_dev, status.st_ino), FileStamp::of(status));
}

std::optional<GGUFModelInfo> readModelInfoOnce(GGUFHeaderCache* cache, const QString& path,
                                               const struct stat& status) {
    if (cache) {
        if (std::optional<std::optional<GGUFModelInfo>> kept = keptModelInfo(*cache, status))
            return *kept;
    }
    return readModelInfoNow(cache, path, status);
}

std::optional<GGUFModelInfo> readModelInfoNow(GGUFHeaderCache* cache, const QString& path, const struct stat& status) {
    const GGUFHeaderCache::Key key = GGUFHeaderCache::keyOf(status.st_dev, status.st_ino);
    const FileStamp stamp = FileStamp::of(status);
    std::optional<GGUFModelInfo> info = GGUFHeaderReader::readModelInfo(path);
    if (!cache)
        return info;
    cache->countRead();
    // Kept only when the file at the path is still the one stamped before the read.
    struct stat after {};
    if (::stat(paths::nativeBytes(path).constData(), &after) == 0 && after.st_dev == status.st_dev &&
        after.st_ino == status.st_ino && FileStamp::of(after) == stamp)
        cache->keep(key, stamp, std::max(nanoseconds(after.st_mtim), nanoseconds(after.st_ctim)), info);
    return info;
}

} // namespace tarnwell
