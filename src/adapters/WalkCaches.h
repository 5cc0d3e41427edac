#pragma once

#include "adapters/FolderListing.h"
#include "adapters/GGUFHeaderReader.h"
#include "adapters/StampedCache.h"

#include <QString>

#include <optional>

#include <sys/stat.h>

namespace tarnwell {

// A regular file's stamp: while its size and modification time stay, so do its bytes (a tool that
// rewrites a file in place and sets its time back is not provided for).
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;

    static FileStamp of(const struct stat& status);
    bool operator==(const FileStamp&) const = default;
};

// What the GGUF header reader said about each file, by device and inode and the file's stamp.
using GGUFHeaderCache = StampedCache<FileStamp, std::optional<GGUFModelInfo>>;

// What the walks of model folders keep from one scan to the next: the listings of unchanged folders and
// the headers of unchanged model files. The application's detection engine holds one in its parts and
// hands it to every adapter that walks; the adapters themselves stay values that keep nothing. Safe to
// share between the adapters of a scan, which run on several threads at once.
struct WalkCaches {
    struct Limits {
        folders::ListingCache::Limits listings = defaultListingLimits();
        GGUFHeaderCache::Limits headers = defaultHeaderLimits();
    };
    static folders::ListingCache::Limits defaultListingLimits();
    static GGUFHeaderCache::Limits defaultHeaderLimits();

    WalkCaches() : WalkCaches(Limits{}) {}
    explicit WalkCaches(const Limits& limits, const Clock& clock = LiveClock::shared());

    folders::ListingCache listings;
    GGUFHeaderCache headers;
};

// The header kept for the regular file whose status `status` was taken just now, while the file keeps its
// place and stamp; nothing when none is kept (what is kept may be that the file has no header).
std::optional<std::optional<GGUFModelInfo>> keptModelInfo(GGUFHeaderCache& cache, const struct stat& status);

// The header of the regular file at `path`, whose status `status` was taken just before: the answer kept
// while the file keeps its place and stamp, else read now and kept, unless the file changed while it
// was read or too recently to trust its stamp. Without a cache, read every time.
std::optional<GGUFModelInfo> readModelInfoOnce(GGUFHeaderCache* cache, const QString& path, const struct stat& status);
// The same read now, for a caller that asked keptModelInfo already, and kept as above.
std::optional<GGUFModelInfo> readModelInfoNow(GGUFHeaderCache* cache, const QString& path, const struct stat& status);

} // namespace tarnwell
