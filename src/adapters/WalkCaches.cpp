#include "adapters/WalkCaches.h"

#include "platform/Paths.h"

namespace tarnwell {

namespace {

qint64 nanoseconds(const timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

FileStamp FileStamp::of(const struct stat& status) {
    return {qint64(status.st_size), nanoseconds(status.st_mtim)};
}

folders::ListingCache::Limits WalkCaches::defaultListingLimits() {
    folders::ListingCache::Limits limits;
    // Some 400,000 names of twenty bytes: more folders than the walks of a home take in.
    limits.maxWeight = 8 * 1024 * 1024;
    return limits;
}

GGUFHeaderCache::Limits WalkCaches::defaultHeaderLimits() {
    GGUFHeaderCache::Limits limits;
    // A few hundred bytes each.
    limits.maxWeight = 20'000;
    return limits;
}

WalkCaches::WalkCaches(const Limits& limits)
    : listings(limits.listings,
               [](const std::shared_ptr<const folders::Listing>& listing) {
                   return listing ? listing->nameBytes() : qsizetype(0);
               }),
      headers(limits.headers, [](const std::optional<GGUFModelInfo>&) { return qsizetype(1); }) {}

std::optional<GGUFModelInfo> readModelInfoOnce(GGUFHeaderCache* cache, const QString& path,
                                               const struct stat& status) {
    const GGUFHeaderCache::Key key = GGUFHeaderCache::keyOf(status.st_dev, status.st_ino);
    const FileStamp stamp = FileStamp::of(status);
    if (cache) {
        if (std::optional<std::optional<GGUFModelInfo>> kept = cache->find(key, stamp))
            return *kept;
    }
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
