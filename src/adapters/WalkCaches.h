#pragma once

#include "adapters/FolderListing.h"
#include "adapters/GGUFHeaderReader.h"
#include "adapters/FolderEntries.h"
#include "adapters/StampedCache.h"
#include "detection/DetectionRecords.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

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

// The later of a file's or folder's modification and change times, in nanoseconds since the epoch: what
// isTooFresh is asked about.
qint64 freshestStampNs(const struct stat& status);

// What the GGUF header reader said about each file, by device and inode and the file's stamp.
using GGUFHeaderCache = StampedCache<FileStamp, std::optional<GGUFModelInfo>>;

// What a root's walk for GGUF files made of one file: the model's id, path, size and header fields, with
// what the walk saw of the file when it met it in its folder.
struct GGUFWalkedModel {
    QString id;
    QString path;
    quint64 size = 0;
    std::optional<GGUFModelInfo> header;
    std::optional<WalkedFile> walked;
    // The file's stamp when the header was read: while a kept walk holds the header, the header cache
    // does not, and a later walk takes it from here for the same file with the same stamp.
    FileStamp stamp;
    // The same model from the same file; the stamp may differ (a file touched and left as it was).
    bool operator==(const GGUFWalkedModel& other) const {
        return id == other.id && path == other.path && size == other.size && header == other.header &&
               walked == other.walked;
    }
};

// Walks of GGUF roots kept for later scans, and the last result made of them. With change notices a root
// whose folders all kept their watches' generations since its walk holds what that walk found: a watched
// folder's notices tell of its entries and of its files' contents, sizes, times, mode and owner. Notices
// miss a file written through a hard link in another folder or through a mapping, so a walk is handed on
// for `longestHandOn` at most. Bounded in walks and in files; a walk unused for `retention` is dropped.
// Thread-safe.
class RootWalkMemos {
public:
    static constexpr std::chrono::minutes longestHandOn{10};
    struct Limits {
        // A walk that met a file or folder stamped less than this before its look is not kept (see
        // isTooFresh).
        std::chrono::nanoseconds settle = std::chrono::seconds(2);
        std::chrono::nanoseconds retention = std::chrono::minutes(30);
        std::size_t maxWalks = 64;
        std::size_t maxFiles = 131'072;
    };
    // What decides a root's walk besides the root: the walk of one root follows links to files in the
    // others.
    struct Setting {
        QStringList roots;
        int maxDepth = 0;
        folders::WalkExclusions exclusions;
        bool operator==(const Setting&) const = default;
    };
    struct Walk {
        std::shared_ptr<const std::vector<GGUFWalkedModel>> found;
        // The root first, then every folder walked, each with its watch's generation taken before the
        // folder was listed and its files looked at.
        std::vector<folders::WatchedFolder> folders;
        // When the walk began (Clock::monotonic).
        std::chrono::nanoseconds began{};
        // Tells the walks kept apart; never 0.
        quint64 serial = 0;
        // False once a later walk of its root could not be kept: it is no longer handed on, and only lends
        // a walk again what it met unchanged.
        bool handOn = true;
    };

    explicit RootWalkMemos(const Limits& limits, const Clock& clock = LiveClock::shared());
    // Told of every walk let go of (dropped, expired or past the bounds), but not of
    // one replaced by a newer walk of its root: the headers it holds go back to the header cache. Set
    // before the memos are used; called on the thread that lets go, with no lock held.
    using LetGo = std::function<void(const std::vector<GGUFWalkedModel>& found)>;
    void setOnLetGo(LetGo onLetGo) { onLetGo_ = std::move(onLetGo); }
    RootWalkMemos(const RootWalkMemos&) = delete;
    RootWalkMemos& operator=(const RootWalkMemos&) = delete;

    const Limits& limits() const { return limits_; }
    std::chrono::nanoseconds now() const { return clock_.monotonic(); }

    // The walk kept for the root under this setting. The caller hands it on only while mayHandOn and its
    // folders' watches hold; else a walk again takes from it what it met unchanged, so that the records
    // made of one file share their texts from walk to walk (and with the lists made of them).
    std::optional<Walk> find(const QString& root, const Setting& setting);
    // Whether the walk may be handed on: begun less than `longestHandOn` ago, and no later walk of its root
    // failed to be kept.
    bool mayHandOn(const Walk& walk) const { return walk.handOn && now() - walk.began < longestHandOn; }
    // Keeps the walk, giving it its serial; returns the serial (0 when it was not kept).
    quint64 keep(const QString& root, const Setting& setting, Walk walk);
    // A later walk of the root could not be kept: the walk kept for it under this setting is no longer
    // handed on. It stays, holding its headers, for what a walk again meets unchanged (same file, same
    // stamp, which no notice is needed to tell): a root whose files are new or in doubt for a while is
    // walked each scan, and would otherwise make its records and their texts anew each time, beside
    // those the lists still hold, and send every header through the header cache and back.
    void stopHandingOn(const QString& root, const Setting& setting);
    // What each root's walk found, in the roots' order (none for a root that did not answer).
    using Findings = std::vector<std::shared_ptr<const std::vector<GGUFWalkedModel>>>;
    // The revision of the result last made for this setting when every root found what it found then
    // (the very walk handed on, or a new walk that found the same): the result made of them now would
    // equal that one. Only the revision is kept, not the result: whoever took the result holds it.
    std::optional<quint64> lastRevision(const Setting& setting, const Findings& found);
    // Notes that a result was made of these findings; returns its new revision.
    quint64 keepRevision(const Setting& setting, Findings found);
    // What the root's walk found for the last result made under this setting (none when there is none):
    // the lists made of that result are held for as long as later walks find the same, so a walk again
    // takes its records' texts from it.
    std::shared_ptr<const std::vector<GGUFWalkedModel>> lastFinding(const QString& root, const Setting& setting) const;
    std::size_t keptCount() const;

private:
    struct Kept {
        QString root;
        Setting setting;
        Walk walk;
        std::chrono::nanoseconds lastUsed{};
    };
    struct LastResult {
        Setting setting;
        Findings found;
        quint64 revision = 0;
        std::chrono::nanoseconds lastUsed{};
    };
    using Found = std::shared_ptr<const std::vector<GGUFWalkedModel>>;
    void dropExpiredLocked(std::chrono::nanoseconds now);
    // `letGo`: the walk is let go of rather than replaced (see setOnLetGo).
    void eraseLocked(std::list<Kept>::iterator kept, bool letGo = true);
    void dropLocked(const QString& root, const Setting& setting, bool letGo = true);
    // Tells onLetGo of the walks let go of under the lock just released.
    void tellLetGo(std::vector<Found> walks) const;

    const Limits limits_;
    const Clock& clock_;
    mutable QMutex mutex_;
    // Most recently used first.
    std::list<Kept> byUse_;
    std::size_t keptFiles_ = 0;
    quint64 lastSerial_ = 0;
    std::optional<LastResult> last_;
    LetGo onLetGo_;
    // Walks let go of under the lock, told once it is released.
    std::vector<Found> letGo_;
};

// What the walks of model folders keep from one scan to the next: the listings of unchanged folders and
// the headers of unchanged model files. The application's detection engine holds one in its parts and
// hands it to every adapter that walks; the adapters themselves stay values that keep nothing. Safe to
// share between the adapters of a scan, which run on several threads at once.
struct WalkCaches {
    struct Limits {
        folders::ListingCache::Limits listings = defaultListingLimits();
        GGUFHeaderCache::Limits headers = defaultHeaderLimits();
        RootWalkMemos::Limits rootWalks = {};
    };
    static folders::ListingCache::Limits defaultListingLimits();
    static GGUFHeaderCache::Limits defaultHeaderLimits();

    WalkCaches() : WalkCaches(Limits{}) {}
    explicit WalkCaches(const Limits& limits, const Clock& clock = LiveClock::shared());

    folders::ListingCache listings;
    GGUFHeaderCache headers;
    // Used only while the listings' statuses are backed by change notices.
    RootWalkMemos rootWalks;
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

// A header read now and not kept yet: `keepable` when the file at the path was still the one stamped
// before the read, with the file's freshest time stamp after it (for isTooFresh).
struct ReadModelInfo {
    std::optional<GGUFModelInfo> info;
    std::optional<qint64> keepable;
};
ReadModelInfo readModelInfoChecked(const QString& path, const struct stat& status);
// Keeps what readModelInfoChecked read, when it may be kept.
void keepModelInfo(GGUFHeaderCache& cache, const struct stat& status, const ReadModelInfo& read);

} // namespace tarnwell
