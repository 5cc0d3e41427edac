#include "adapters/FolderListing.h"

#include "platform/FolderWalker.h"
#include "platform/Paths.h"
#include "platform/linux/FileDescriptor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <string_view>

namespace tarnwell::folders {

namespace {

qint64 nanoseconds(const timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FolderIdentity identityOf(const struct stat& status) {
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

constexpr QByteArrayView configName("config.json");

bool isWeights(QByteArrayView name) {
    return hasExtension(name, "safetensors");
}

} // namespace

bool selects(EntrySelection selection, QByteArrayView name, EntryKind kind) {
    if (selection == EntrySelection::all || kind == EntryKind::folder || kind == EntryKind::link)
        return true;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return false;
    // From the last dot on, so each comparison looks at the extension alone.
    const QByteArrayView extension = name.sliced(dot);
    if (selection == EntrySelection::ggufAndMLX)
        return hasExtension(extension, "gguf") || isWeights(extension) || name == configName;
    static const char* const modelExtensions[] = {"gguf", "safetensors", "mlmodelc", "mlpackage", "mlx", "bin", "json"};
    return std::any_of(std::begin(modelExtensions), std::end(modelExtensions),
                       [extension](const char* candidate) { return hasExtension(extension, candidate); });
}

void Listing::dropWeightsWithoutConfig() {
    const auto isConfig = [this](const Record& record) { return nameOf(record) == configName; };
    if (std::any_of(records_.begin(), records_.end(), isConfig))
        return;
    std::string kept;
    std::vector<Record> keptRecords;
    for (const Record& record : records_) {
        if (record.kind != EntryKind::folder && record.kind != EntryKind::link && isWeights(nameOf(record)))
            continue;
        keptRecords.push_back({quint32(kept.size()), record.length, record.kind});
        kept.append(names_.data() + record.offset, record.length + 1); // with its NUL
    }
    names_ = std::move(kept);
    records_ = std::move(keptRecords);
}

std::optional<Listing> Listing::read(int folder, EntrySelection selection, folderwalk::EntryReader::Start start) {
    Listing listing;
    folderwalk::EntryReader reader(folder, start);
    for (std::span<const folderwalk::Entry> batch = reader.next(); !batch.empty(); batch = reader.next()) {
        for (const folderwalk::Entry& entry : batch) {
            if (!selects(selection, entry.nameView(), entry.kind))
                continue;
            listing.records_.push_back({quint32(listing.names_.size()), entry.length, entry.kind});
            listing.names_.append(entry.name, entry.length + 1); // with its NUL
        }
    }
    if (reader.failed())
        return std::nullopt;
    if (selection == EntrySelection::ggufAndMLX)
        listing.dropWeightsWithoutConfig();
    const std::string& names = listing.names_;
    std::sort(listing.records_.begin(), listing.records_.end(), [&names](const Record& a, const Record& b) {
        return std::string_view(names.data() + a.offset, a.length) <
               std::string_view(names.data() + b.offset, b.length);
    });
    // Kept for later as it is: no room left over from the reading.
    listing.names_.shrink_to_fit();
    listing.records_.shrink_to_fit();
    return listing;
}

const std::shared_ptr<const Listing>& Listing::empty() {
    static const std::shared_ptr<const Listing> none = std::make_shared<const Listing>();
    return none;
}

qsizetype Listing::memoryBytes() const {
    // The shared empty listing costs a cache nothing; any other one itself, its control block (made
    // with make_shared), its names beyond the string's own room and its records.
    if (this == empty().get())
        return 0;
    constexpr qsizetype controlBlock = 2 * sizeof(void*);
    const qsizetype names = names_.capacity() > std::string().capacity() ? qsizetype(names_.capacity()) + 1 : 0;
    return qsizetype(sizeof(Listing)) + controlBlock + names + qsizetype(records_.capacity() * sizeof(Record));
}

Listing::Entry Listing::at(qsizetype index) const {
    const Record& record = records_[std::size_t(index)];
    return {QByteArrayView(names_.data() + record.offset, record.length), record.kind};
}

FolderStamp FolderStamp::of(const struct stat& status) {
    return {status.st_dev, status.st_ino, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

namespace {

// Sub-folders opened to be watched before the walk looks inside them, their descriptors kept for that
// look so that a walk opens each folder once. Bounded for the whole process: a walk may make many
// sub-folders before it looks inside any (each holding its descriptor meanwhile), and a process has few
// descriptors; past the bound a sub-folder is closed once watched and opened again when looked inside.
std::atomic<int> openedAhead{0};
constexpr int maxOpenedAhead = 128;

} // namespace

struct WalkFolder::Place {
    std::shared_ptr<Place> parent;
    QByteArray name;
    dev_t device = 0;
    ino_t inode = 0;
    QMutex mutex;
    FileDescriptor descriptor;
    // Opened ahead of the walk looking inside it, and not looked inside yet: counted in openedAhead.
    bool ahead = false;
    // Read from since it was opened, so a listing starts by taking it back to its first entry.
    std::atomic<bool> read{false};

    ~Place() {
        if (ahead)
            --openedAhead;
    }

    // Keeps `opened`, a descriptor of this very folder opened before anything looks inside it, when the
    // bound allows.
    void keepOpenedAhead(FileDescriptor opened) {
        if (++openedAhead > maxOpenedAhead) {
            --openedAhead;
            return;
        }
        ahead = true;
        descriptor = std::move(opened);
    }

    // Opens the folder from its parent, opened first, checking it is still the one whose status was
    // taken. Set once, so a descriptor handed out stays.
    bool open() {
        QMutexLocker lock(&mutex);
        if (descriptor.isOpen()) {
            if (ahead) {
                ahead = false;
                --openedAhead;
            }
            return true;
        }
        if (!parent || !parent->open())
            return false;
        FileDescriptor opened = folderwalk::openSubfolder(parent->descriptor.get(), name.constData());
        if (!opened.isOpen())
            return false;
        // Swapped for another folder since its status was taken: this walk leaves it for the next.
        const std::optional<struct stat> now = folderwalk::statusOf(opened.get());
        if (!now || now->st_dev != device || now->st_ino != inode)
            return false;
        descriptor = std::move(opened);
        return true;
    }
};

WalkFolder::WalkFolder(std::shared_ptr<Place> place, const struct stat& status)
    : place_(std::move(place)), status_(status) {}

std::optional<WalkFolder> WalkFolder::openRoot(const QString& path, ScanStatuses* watchWith) {
    FileDescriptor opened = folderwalk::openFolder(paths::nativeBytes(path).constData());
    if (!opened.isOpen())
        return std::nullopt;
    std::optional<struct stat> status = folderwalk::statusOf(opened.get());
    if (!status)
        return std::nullopt;
    std::optional<quint64> generation;
    if (watchWith && watchWith->watching() && watchWith->round() != 0) {
        generation = watchWith->watch(opened.get(), {quint64(status->st_dev), quint64(status->st_ino)});
        // Taken again once watched, so that any change after it is noticed.
        if (generation && !(status = folderwalk::statusOf(opened.get())))
            return std::nullopt;
    }
    auto place = std::make_shared<Place>();
    place->device = status->st_dev;
    place->inode = status->st_ino;
    place->descriptor = std::move(opened);
    WalkFolder root(std::move(place), *status);
    root.watchGeneration_ = generation;
    return root;
}

bool WalkFolder::open() {
    return place_->open();
}

int WalkFolder::descriptor() const {
    return place_->descriptor.get();
}

std::optional<WalkFolder> WalkFolder::subfolder(const char* name) {
    ScanStatuses* statuses = cache_ ? &cache_->statuses : nullptr;
    const QByteArrayView nameView(name, qsizetype(std::strlen(name)));
    const ScanStatuses::Found found = statuses ? statuses->look(status_.st_dev, status_.st_ino, nameView) : ScanStatuses::Found();
    std::optional<struct stat> status = found.status;
    const std::optional<FolderIdentity>& lastSeen = found.lastSeen;
    std::optional<quint64> watchGeneration;
    if (status && found.folderGeneration != 0)
        watchGeneration = found.folderGeneration;
    FileDescriptor opened;
    if (!status) {
        // The sub-folder is opened from this one, should the walk look inside it.
        if (!open())
            return std::nullopt;
        const quint64 round = found.round;
        std::optional<quint64> holderGeneration;
        if (statuses && statuses->watching() && round != 0)
            holderGeneration = watchGeneration_ ? watchGeneration_ : statuses->watch(descriptor(), identity());
        std::optional<ScanStatuses::Generations> generations;
        if (holderGeneration) {
            // Seen before and watched still (a change beside it, in the folder holding it, passed its
            // status over): its status alone, taken after that watch's generation, unless it is another
            // folder now.
            const std::optional<quint64> seenGeneration = lastSeen ? statuses->generationOf(*lastSeen) : std::nullopt;
            if (seenGeneration) {
                status = statEntry(name);
                if (status && S_ISDIR(status->st_mode) && identityOf(*status) == *lastSeen)
                    generations = ScanStatuses::Generations{*holderGeneration, *seenGeneration};
                else if (status && S_ISDIR(status->st_mode))
                    status.reset();
            }
            if (!generations && !status) {
                WatchedSubfolder watched = watchSubfolder(*statuses, name);
                status = watched.status;
                opened = std::move(watched.opened);
                if (watched.generation)
                    generations = ScanStatuses::Generations{*holderGeneration, *watched.generation};
            }
            if (generations)
                watchGeneration = generations->folder;
        }
        // Not watched, or not one to open (no folder, not readable): its own status, as the walk sees it.
        if (!status)
            status = statEntry(name);
        if (status && statuses)
            statuses->keep(round, status_.st_dev, status_.st_ino, nameView, *status, generations);
    }
    if (!status || !S_ISDIR(status->st_mode))
        return std::nullopt;
    auto place = std::make_shared<Place>();
    place->parent = place_;
    place->name = QByteArray(name);
    place->device = status->st_dev;
    place->inode = status->st_ino;
    if (opened.isOpen())
        place->keepOpenedAhead(std::move(opened));
    WalkFolder subfolder(std::move(place), *status);
    subfolder.cache_ = cache_;
    subfolder.watchGeneration_ = watchGeneration;
    return subfolder;
}

WalkFolder::WatchedSubfolder WalkFolder::watchSubfolder(ScanStatuses& statuses, const char* name) {
    WatchedSubfolder watched;
    watched.opened = folderwalk::openSubfolder(descriptor(), name);
    if (!watched.opened.isOpen())
        return watched;
    std::optional<struct stat> now = folderwalk::statusOf(watched.opened.get());
    if (!now)
        return {};
    const FolderIdentity identity = identityOf(*now);
    watched.generation = statuses.watch(watched.opened.get(), identity);
    // Taken again once watched (here, or by another walk just now), so that any change after it is noticed.
    if (watched.generation && (!(now = folderwalk::statusOf(watched.opened.get())) || identityOf(*now) != identity))
        return {};
    watched.status = now;
    return watched;
}

std::shared_ptr<const Listing> WalkFolder::entries(ListingCache* cache, EntrySelection selection) {
    if (listing_ && listingSelection_ == selection)
        return listing_;
    listing_.reset();
    listingSelection_ = selection;
    if (cache)
        cache_ = cache;
    const FolderStamp stamp = FolderStamp::of(status_);
    const ListingCache::Key key = ListingCache::keyOf(status_.st_dev, status_.st_ino, quint32(selection));
    if (cache) {
        if (std::optional<std::shared_ptr<const Listing>> kept = cache->find(key, stamp))
            return listing_ = *kept;
    }
    if (!open())
        return nullptr;
    const bool readBefore = place_->read.exchange(true);
    std::optional<Listing> listing = Listing::read(
        descriptor(), selection, readBefore ? folderwalk::EntryReader::Start::rewind : folderwalk::EntryReader::Start::asOpened);
    if (!listing)
        return nullptr;
    listing_ = listing->size() == 0 ? Listing::empty() : std::make_shared<const Listing>(std::move(*listing));
    if (cache) {
        cache->countRead();
        cache->keep(key, stamp, std::max(stamp.modifiedNs, stamp.changedNs), listing_);
    }
    return listing_;
}

std::optional<struct stat> WalkFolder::statEntry(const char* name, bool followLink) {
    if (!open())
        return std::nullopt;
    return folderwalk::statusOfEntry(descriptor(), name, followLink ? LinkPolicy::follow : LinkPolicy::refuse);
}

std::shared_ptr<const FileDescriptor> WalkFolder::openDescriptor() {
    if (!open())
        return nullptr;
    return std::shared_ptr<const FileDescriptor>(place_, &place_->descriptor);
}

std::size_t ScanStatuses::hashOf(quint64 device, quint64 inode, QByteArrayView name) {
    return qHashMulti(0, device, inode, name);
}

std::size_t ScanStatuses::entryFor(std::size_t hash, quint64 device, quint64 inode, QByteArrayView name) {
    const std::size_t mask = index_.size() - 1;
    for (std::size_t entry = hash & mask;; entry = (entry + 1) & mask) {
        if (index_[entry] == 0)
            return entry;
        const Slot& slot = slotAt(index_[entry] - 1);
        if (slot.hash == hash && slot.device == device && slot.inode == inode && nameOf(slot) == name)
            return entry;
    }
}

ScanStatuses::Slot& ScanStatuses::addLocked(std::size_t entry, std::size_t hash, quint64 device, quint64 inode,
                                            QByteArrayView name) {
    if (count_ == chunks_.size() * slotsPerChunk)
        chunks_.push_back(std::make_unique<Slot[]>(slotsPerChunk));
    Slot& slot = slotAt(count_);
    slot = Slot{hash, device, inode, quint32(names_.size()), quint32(name.size()), 0, {}, {}};
    names_.append(name.data(), std::size_t(name.size()));
    index_[entry] = quint32(++count_);
    return slot;
}

void ScanStatuses::clearLocked(bool releaseRoom) {
    // The room of a home with many folders is given back; a usual home's is kept for the next round.
    constexpr std::size_t keptSlots = 8192;
    if (releaseRoom && chunks_.size() * slotsPerChunk > keptSlots) {
        std::vector<quint32>().swap(index_);
        std::vector<std::unique_ptr<Slot[]>>().swap(chunks_);
        std::string().swap(names_);
    } else {
        std::fill(index_.begin(), index_.end(), 0);
        names_.clear();
    }
    count_ = 0;
}

ScanStatuses::~ScanStatuses() {
    if (notices_) {
        for (auto watched = watched_.cbegin(); watched != watched_.cend(); ++watched)
            notices_->unwatch(watched.key());
    }
}

void ScanStatuses::useNotices(std::shared_ptr<FolderChangeNotices> notices, const Clock& clock, std::size_t maxWatched) {
    QMutexLocker lock(&mutex_);
    notices_ = std::move(notices);
    clock_ = &clock;
    maxWatched_ = maxWatched;
}

void ScanStatuses::takeNoticesLocked() {
    roundStarted_ = clock_->monotonic();
    const FolderChangeNotices::Changes changes = notices_->takeChanges();
    const auto forgetAll = [this] {
        ++unwatches_;
        for (auto watched = watched_.cbegin(); watched != watched_.cend(); ++watched)
            notices_->unwatch(watched.key());
        watched_.clear();
        clearLocked(true);
    };
    if (changes.everything) {
        forgetAll();
        return;
    }
    for (const FolderIdentity& folder : changes.ended)
        watched_.remove(folder);
    for (const FolderIdentity& folder : changes.changed) {
        if (const auto found = watched_.find(folder); found != watched_.end())
            found->generation = ++lastGeneration_;
    }
    // Statuses of folders that changed stay in their slots, passed over, until asked again; a full
    // table keeps only those still watched alike.
    if (count_ >= maxEntries_) {
        // The slots kept move to the front, their names to a new store, in the order they were taken.
        const std::string oldNames = std::exchange(names_, {});
        const std::size_t oldCount = std::exchange(count_, 0);
        std::fill(index_.begin(), index_.end(), 0);
        for (std::size_t number = 0; number < oldCount; ++number) {
            const Slot slot = slotAt(number);
            if (!stillWatchedLocked(slot))
                continue;
            const QByteArrayView name(oldNames.data() + slot.nameOffset, slot.nameLength);
            Slot& kept = addLocked(entryFor(slot.hash, slot.device, slot.inode, name), slot.hash, slot.device,
                                   slot.inode, name);
            kept.round = slot.round;
            kept.generations = slot.generations;
            kept.status = slot.status;
        }
    }
    if (roundStarted_ - lastPruned_ >= std::chrono::minutes(1)) {
        lastPruned_ = roundStarted_;
        for (auto watched = watched_.begin(); watched != watched_.end();) {
            if (roundStarted_ - watched->lastUsed > unusedWatchLife) {
                ++unwatches_;
                notices_->unwatch(watched.key());
                watched = watched_.erase(watched);
            } else {
                ++watched;
            }
        }
    }
}

std::optional<quint64> ScanStatuses::watch(int folder, FolderIdentity identity) {
    quint64 unwatches = 0;
    {
        QMutexLocker lock(&mutex_);
        if (!notices_)
            return std::nullopt;
        if (const auto found = watched_.find(identity); found != watched_.end()) {
            found->lastUsed = roundStarted_;
            return found->generation;
        }
        if (std::size_t(watched_.size()) >= maxWatched_)
            return std::nullopt;
        unwatches = unwatches_;
    }
    // Outside the lock: the file system is asked what it is.
    if (!notices_->watch(folder, identity))
        return std::nullopt;
    QMutexLocker lock(&mutex_);
    // Watches ended meanwhile (a new round forgot them) may have ended this one as it was added: it is
    // not trusted, and the next walk watches it again.
    if (unwatches_ != unwatches)
        return std::nullopt;
    Watched& watched = watched_[identity];
    if (watched.generation == 0)
        watched.generation = ++lastGeneration_;
    watched.lastUsed = roundStarted_;
    return watched.generation;
}

std::optional<quint64> ScanStatuses::generationOf(FolderIdentity identity) const {
    QMutexLocker lock(&mutex_);
    const auto found = watched_.constFind(identity);
    if (found == watched_.cend())
        return std::nullopt;
    return found->generation;
}

bool ScanStatuses::stillWatched(const std::vector<WatchedFolder>& folders) {
    QMutexLocker lock(&mutex_);
    for (const WatchedFolder& folder : folders) {
        const auto found = watched_.constFind(folder.folder);
        if (found == watched_.cend() || found->generation != folder.generation)
            return false;
    }
    // Still in use: not to be dropped as a watch long unused.
    for (const WatchedFolder& folder : folders)
        watched_[folder.folder].lastUsed = roundStarted_;
    return true;
}

std::size_t ScanStatuses::watchedCount() const {
    QMutexLocker lock(&mutex_);
    return std::size_t(watched_.size());
}

bool ScanStatuses::stillWatchedLocked(const Slot& slot) {
    if (slot.generations.holder == 0)
        return false;
    const auto holder = watched_.find(FolderIdentity{slot.device, slot.inode});
    const auto folder = watched_.find(FolderIdentity{quint64(slot.status.st_dev), quint64(slot.status.st_ino)});
    if (holder == watched_.end() || folder == watched_.end() || holder->generation != slot.generations.holder ||
        folder->generation != slot.generations.folder)
        return false;
    holder->lastUsed = folder->lastUsed = roundStarted_;
    return true;
}

std::shared_ptr<void> ScanStatuses::beginRound() {
    quint64 round = 0;
    {
        QMutexLocker lock(&mutex_);
        if (notices_)
            takeNoticesLocked();
        else
            clearLocked(false);
        round = round_ = ++lastRound_;
    }
    return std::shared_ptr<void>(nullptr, [this, round](void*) { endRound(round); });
}

void ScanStatuses::endRound(quint64 round) {
    QMutexLocker lock(&mutex_);
    if (round_ != round)
        return;
    round_ = 0;
    // With notices, what is kept serves the next round.
    if (!notices_)
        clearLocked(true);
}

quint64 ScanStatuses::round() const {
    QMutexLocker lock(&mutex_);
    return round_;
}

void ScanStatuses::growLocked() {
    index_.assign(std::max<std::size_t>(1024, 2 * index_.size()), 0);
    for (std::size_t number = 0; number < count_; ++number) {
        const Slot& slot = slotAt(number);
        index_[entryFor(slot.hash, slot.device, slot.inode, nameOf(slot))] = quint32(number + 1);
    }
}

ScanStatuses::Found ScanStatuses::look(dev_t device, ino_t inode, QByteArrayView name) {
    const std::size_t hash = hashOf(quint64(device), quint64(inode), name);
    Found found;
    QMutexLocker lock(&mutex_);
    found.round = round_;
    if (round_ == 0 || count_ == 0)
        return found;
    const std::size_t entry = entryFor(hash, quint64(device), quint64(inode), name);
    if (index_[entry] == 0)
        return found;
    const Slot& slot = slotAt(index_[entry] - 1);
    if (slot.round != round_ && !stillWatchedLocked(slot)) {
        found.lastSeen = FolderIdentity{quint64(slot.status.st_dev), quint64(slot.status.st_ino)};
        return found;
    }
    found.status = slot.status;
    found.folderGeneration = slot.generations.folder;
    return found;
}

void ScanStatuses::keep(quint64 round, dev_t device, ino_t inode, QByteArrayView name, const struct stat& status,
                        std::optional<Generations> generations) {
    if (round == 0)
        return;
    const std::size_t hash = hashOf(quint64(device), quint64(inode), name);
    QMutexLocker lock(&mutex_);
    // A status taken before the present round began may miss a change the round must see.
    if (round != round_)
        return;
    // At most half full, so a search ends soon at a free entry.
    if (2 * (count_ + 1) > index_.size() && count_ < maxEntries_)
        growLocked();
    const std::size_t entry = entryFor(hash, quint64(device), quint64(inode), name);
    if (index_[entry] == 0 && count_ >= maxEntries_)
        return;
    Slot& slot = index_[entry] != 0 ? slotAt(index_[entry] - 1) : addLocked(entry, hash, quint64(device), quint64(inode), name);
    slot.round = round;
    slot.generations = generations.value_or(Generations{});
    slot.status = status;
}

std::size_t ScanStatuses::size() const {
    QMutexLocker lock(&mutex_);
    return count_;
}

bool isFolderAt(const QString& path) {
    const std::optional<struct stat> status = folderwalk::statusAt(paths::nativeBytes(path).constData(), LinkPolicy::follow);
    return status && S_ISDIR(status->st_mode);
}

bool hasExtension(QByteArrayView name, QByteArrayView lowerExtension) {
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0 || name.size() - dot - 1 != lowerExtension.size())
        return false;
    for (qsizetype index = 0; index < lowerExtension.size(); ++index) {
        char c = name[dot + 1 + index];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lowerExtension[index])
            return false;
    }
    return true;
}

} // namespace tarnwell::folders
