#pragma once

#include <QByteArrayView>
#include "adapters/StampedCache.h"
#include "platform/FolderChangeNotices.h"
#include "platform/FolderWalker.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tarnwell {
class FileDescriptor;
}

namespace tarnwell::folders {

// What a folder's entry is, as the listing says, or its status where the file system does not say.
using folderwalk::EntryKind;

// Which of a folder's entries a listing holds. The walks for models look only at folders, links and
// entries named like model files or what lies beside them; a listing read for them leaves the rest out,
// so a folder of many other files is kept between scans at the cost of the few it holds, and one that
// cannot hold a model by any walk's rules at the cost of an empty listing: it is not listed again while
// its stamp holds.
enum class EntrySelection : quint8 {
    all,
    // Folders and links (hidden ones too), and every entry named *.gguf, *.safetensors, *.mlmodelc,
    // *.mlpackage, *.mlx, *.bin or *.json (the extension compared without regard to ASCII case).
    modelCandidates,
    // What the walks for GGUF files and MLX model folders look at: folders and links (hidden ones too),
    // every entry named *.gguf, and a model folder's config and weights: the entry named config.json, and
    // those named *.safetensors where the folder holds a config.json. A dataset's records or a run's
    // checkpoints beside no config cost these walks nothing however many there are.
    ggufAndMLX,
};

// Whether a listing of `selection` may hold the entry (one for ggufAndMLX holds weights only beside a
// config, which only the whole listing tells).
bool selects(EntrySelection selection, QByteArrayView name, EntryKind kind);

// The entries of one folder at one moment ("." and ".." left out), sorted by their name's bytes so
// that every walk meets them in one order. Names are the bytes the folder holds, whatever their
// encoding. Immutable, so a listing kept for later is shared between threads as it is.
class Listing {
public:
    struct Entry {
        // NUL-terminated inside the listing, so it can be handed to the *at() calls as it is.
        QByteArrayView name;
        EntryKind kind;

        bool isHidden() const { return name.startsWith('.'); }
        const char* cName() const { return name.data(); }
    };

    // The entries of the open folder `folder` that `selection` takes; nothing when it cannot be read.
    // `start`: asOpened for a folder opened just now and not read since.
    static std::optional<Listing> read(int folder, EntrySelection selection,
                                       folderwalk::EntryReader::Start start = folderwalk::EntryReader::Start::rewind);
    // A listing of no entries, one shared by every folder that has none to give.
    static const std::shared_ptr<const Listing>& empty();

    qsizetype size() const { return qsizetype(records_.size()); }
    Entry at(qsizetype index) const;
    // The bytes the listing takes in memory: what the cache's bound counts.
    qsizetype memoryBytes() const;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = Entry;

        Iterator() = default;
        Iterator(const Listing* listing, qsizetype index) : listing_(listing), index_(index) {}
        Entry operator*() const { return listing_->at(index_); }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        const Listing* listing_ = nullptr;
        qsizetype index_ = 0;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

private:
    struct Record {
        quint32 offset;
        quint32 length;
        EntryKind kind;
    };
    QByteArrayView nameOf(const Record& record) const { return {names_.data() + record.offset, qsizetype(record.length)}; }
    // Leaves out the weights of a folder without a config, for EntrySelection::ggufAndMLX.
    void dropWeightsWithoutConfig();
    std::string names_;
    std::vector<Record> records_;
};

// A folder's place and state as fstat reports it: a listing read while they held is still true, as
// adding, removing or renaming an entry changes the folder's modification time, and a change of its
// owner or mode its change time.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static FolderStamp of(const struct stat& status);
    bool operator==(const FolderStamp&) const = default;
};

// A watched folder and the generation its watch had when something was read from it.
struct WatchedFolder {
    FolderIdentity folder;
    quint64 generation = 0;
};

// The statuses of sub-folders taken during one scan, by their parent folder and name, so that walks of
// one scan meeting the same folders (the GGUF files and the MLX models under one Hugging Face cache) ask
// each folder for its status once. Only a status taken after the scan began is handed out, and only while
// it runs: the next scan asks every folder again, so a change is seen by the next scan as before.
// With change notices (useNotices), a status taken while both the folder and the one holding it were
// watched is handed out to later scans too, until a notice says either may have changed: an unchanged
// tree then costs a scan nothing per folder. Anything uncertain (notices lost, a watch refused or ended)
// falls back to asking. Without a scan running, nothing is handed out. Thread-safe.
class ScanStatuses {
public:
    // More sub-folders than one scan's walks meet in most homes; past them each walk asks again.
    static constexpr std::size_t defaultMaxEntries = 16'384;

    // Watches kept at most; a folder past them is asked each scan.
    static constexpr std::size_t defaultMaxWatched = 16'384;
    // A watch not used for this long is dropped, as the listings' answers are.
    static constexpr std::chrono::minutes unusedWatchLife{30};

    explicit ScanStatuses(std::size_t maxEntries = defaultMaxEntries) : maxEntries_(maxEntries) {}
    ~ScanStatuses();
    ScanStatuses(const ScanStatuses&) = delete;
    ScanStatuses& operator=(const ScanStatuses&) = delete;

    // Keeps statuses across rounds while `notices` tells of no change. Set before the first round.
    void useNotices(std::shared_ptr<FolderChangeNotices> notices, const Clock& clock,
                    std::size_t maxWatched = defaultMaxWatched);
    bool watching() const { return notices_ != nullptr; }
    // The generation of the open folder's watch (a new one with each notice), watching it now when it is
    // not yet; nothing when it cannot be watched. A status taken after this call is covered by the watch.
    std::optional<quint64> watch(int folder, FolderIdentity identity);
    // The generation of the folder's watch; nothing when it is not watched.
    std::optional<quint64> generationOf(FolderIdentity identity) const;
    // Whether every folder is still watched with the same generation (each then counts as used).
    bool stillWatched(const std::vector<WatchedFolder>& folders);
    std::size_t watchedCount() const;

    // Starts a scan's round, ending any before it; the round ends (what it kept dropped) when the last
    // copy of the handle goes, unless a later round has begun meanwhile.
    std::shared_ptr<void> beginRound();
    // The present round, to be given to keep() with a status taken after asking; 0 when none runs.
    quint64 round() const;
    // What a walk asks of the sub-folder `name` of the folder (device, inode), in one go: many walks ask
    // at once.
    struct Found {
        // Its status taken during the present round, or kept from an earlier one.
        std::optional<struct stat> status;
        // The generation of its watch taken before the status; 0 when there is none.
        quint64 folderGeneration = 0;
        // Its identity in a status kept earlier and not handed out now (it, or the folder holding it,
        // may have changed since).
        std::optional<FolderIdentity> lastSeen;
        // The present round, as round() tells it.
        quint64 round = 0;
    };
    Found look(dev_t device, ino_t inode, QByteArrayView name);
    // The status of look().
    std::optional<struct stat> find(dev_t device, ino_t inode, QByteArrayView name) {
        return look(device, inode, name).status;
    }
    // Keeps a status taken after round() said `round`, while that round still runs. With the generations
    // of the watches of the folder holding it and of the sub-folder, both taken before the status, it
    // is handed out in later rounds too while both stay.
    struct Generations {
        quint64 holder = 0;
        quint64 folder = 0;
    };
    void keep(quint64 round, dev_t device, ino_t inode, QByteArrayView name, const struct stat& status,
              std::optional<Generations> generations = std::nullopt);
    std::size_t size() const;

private:
    // A table whose room is kept from one round to the next: a scan's walks meet thousands of folders,
    // and allocating each anew every sample costs more than the status it saves. The slots lie in the
    // order they were taken, in chunks that never move; an open-addressed index over them (at most half
    // full, so a search ends soon at a free entry) is all that grows, so a walk that fills the table
    // holds the others up for little more than the index's room.
    struct Slot {
        std::size_t hash = 0;
        quint64 device = 0;
        quint64 inode = 0;
        quint32 nameOffset = 0;
        quint32 nameLength = 0;
        // The round it was taken in; generations 0 when it holds for that round only.
        quint64 round = 0;
        Generations generations;
        struct stat status {};
    };
    static constexpr std::size_t slotsPerChunk = 256;
    struct Watched {
        quint64 generation = 0;
        std::chrono::nanoseconds lastUsed{};
    };
    static std::size_t hashOf(quint64 device, quint64 inode, QByteArrayView name);
    Slot& slotAt(std::size_t number) { return chunks_[number / slotsPerChunk][number % slotsPerChunk]; }
    QByteArrayView nameOf(const Slot& slot) const { return {names_.data() + slot.nameOffset, qsizetype(slot.nameLength)}; }
    // The entry of the index holding the key, or the free one where it would go; the index is never full.
    std::size_t entryFor(std::size_t hash, quint64 device, quint64 inode, QByteArrayView name);
    // Takes a new slot for the key at the free entry `entry`.
    Slot& addLocked(std::size_t entry, std::size_t hash, quint64 device, quint64 inode, QByteArrayView name);
    void clearLocked(bool releaseRoom);
    // Doubles the index.
    void growLocked();
    void endRound(quint64 round);
    // Takes the notices since the last round and drops watches long unused.
    void takeNoticesLocked();
    bool stillWatchedLocked(const Slot& slot);

    const std::size_t maxEntries_;
    mutable QMutex mutex_;
    quint64 round_ = 0;
    quint64 lastRound_ = 0;
    // Each entry a slot's number plus one; 0 where free.
    std::vector<quint32> index_;
    std::vector<std::unique_ptr<Slot[]>> chunks_;
    std::string names_;
    std::size_t count_ = 0;
    std::shared_ptr<FolderChangeNotices> notices_;
    const Clock* clock_ = nullptr;
    std::size_t maxWatched_ = defaultMaxWatched;
    QHash<FolderIdentity, Watched> watched_;
    // Counts the watches this ended (forgotten, long unused), so a watch added meanwhile is not trusted.
    quint64 unwatches_ = 0;
    quint64 lastGeneration_ = 0;
    std::chrono::nanoseconds roundStarted_{};
    std::chrono::nanoseconds lastPruned_{};
};

// Listings of unchanged folders, kept across scans so that a folder whose stamp has not moved is not
// read again, by folder and selection; weighed by the bytes they take. Beside them, the statuses of the
// sub-folders the present scan met.
class ListingCache : public StampedCache<FolderStamp, std::shared_ptr<const Listing>> {
public:
    using StampedCache::StampedCache;
    ScanStatuses statuses;
};

// A folder met on a walk. Sub-folders are reached by name from their parent's open descriptor and never
// through a link, so a folder swapped for a link halfway cannot lead a walk elsewhere. A sub-folder is
// opened only when the walk looks inside it: one whose listing comes from the cache and whose entries
// the walk does not need to examine costs one fstatat. One to be watched (see ScanStatuses) is opened to
// be watched, and that descriptor serves the walk's look inside: each folder is opened once a walk.
class WalkFolder {
public:
    // The starting point of a walk: a link there is followed, as the caller chose the place. Nothing
    // when it is not a folder or cannot be opened. With `watchWith` watching during a round, the folder
    // is watched before its status is taken.
    static std::optional<WalkFolder> openRoot(const QString& path, ScanStatuses* watchWith = nullptr);

    // A sub-folder by name, not through a link; nothing when the entry is not a folder now. Names are
    // NUL-terminated, as a listing's entries are (Listing::Entry::cName). Its status is the one taken
    // during the present scan when the cache this folder was listed through holds one.
    std::optional<WalkFolder> subfolder(const char* name);

    const struct stat& status() const { return status_; }
    uid_t owner() const { return status_.st_uid; }
    FolderIdentity identity() const { return {quint64(status_.st_dev), quint64(status_.st_ino)}; }
    // The generation of the folder's watch taken before its status: while the watch keeps it, the folder
    // and its files are as they were when the status was taken. Nothing when it was not watched then.
    std::optional<quint64> watchGeneration() const { return watchGeneration_; }

    // The folder's entries that `selection` takes: the kept listing while the folder's stamp has not
    // moved, else read now (and kept in `cache`). Nothing when it cannot be read. Without a cache, read on
    // the first call; later calls for the same selection hand out the same listing.
    std::shared_ptr<const Listing> entries(ListingCache* cache, EntrySelection selection);

    // An entry's status, following a link only when asked; nothing when it cannot be had.
    std::optional<struct stat> statEntry(const char* name, bool followLink = false);
    // The open folder, shared, so that its entries can be looked at (the *at() calls, by name) from other
    // threads while the walk goes on; nothing when it cannot be opened.
    std::shared_ptr<const FileDescriptor> openDescriptor();

private:
    using Descriptor = FileDescriptor;
    // A folder of the walk, opened once and only when something looks inside it (its status may come
    // from the present scan or an unchanged tree); shared by its sub-folders, which are opened from it.
    struct Place;
    WalkFolder(std::shared_ptr<Place> place, const struct stat& status);
    // Opens the folder, checking it is still the one whose status was taken.
    bool open();
    // The sub-folder `name` of this open folder, opened (not through a link) and watched (or found watched
    // already), with its status taken once watched and its watch's generation; no generation when it
    // cannot be watched, nothing opened when it is no folder or cannot be opened.
    struct WatchedSubfolder {
        FileDescriptor opened = FileDescriptor();
        std::optional<struct stat> status;
        std::optional<quint64> generation;
    };
    WatchedSubfolder watchSubfolder(ScanStatuses& statuses, const char* name);
    int descriptor() const;

    std::shared_ptr<Place> place_;
    struct stat status_ {};
    std::shared_ptr<const Listing> listing_;
    EntrySelection listingSelection_ = EntrySelection::all;
    // The cache this folder was last listed through, for its sub-folders' statuses.
    ListingCache* cache_ = nullptr;
    std::optional<quint64> watchGeneration_;
};

// Something at `path` (by its bytes, see paths::nativeBytes) is a folder or a link to one.
bool isFolderAt(const QString& path);

// The name's extension after its last dot, compared without regard to ASCII case: "gguf" matches
// "model.GGUF" and not "model.gguf.part" or "gguf".
bool hasExtension(QByteArrayView name, QByteArrayView lowerExtension);

} // namespace tarnwell::folders
