#include "adapters/FolderListing.h"

#include "platform/Paths.h"
#include "platform/linux/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwell::folders {

namespace {

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::file;
    if (S_ISDIR(mode))
        return EntryKind::folder;
    if (S_ISLNK(mode))
        return EntryKind::link;
    return EntryKind::other;
}

std::optional<EntryKind> kindOfType(unsigned char type) {
    switch (type) {
    case DT_REG:
        return EntryKind::file;
    case DT_DIR:
        return EntryKind::folder;
    case DT_LNK:
        return EntryKind::link;
    case DT_UNKNOWN:
        return std::nullopt;
    default:
        return EntryKind::other;
    }
}

qint64 nanoseconds(const timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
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
    static const char* const modelExtensions[] = {"gguf", "safetensors", "mlmodelc", "mlpackage", "mlx", "bin", "json"};
    return std::any_of(std::begin(modelExtensions), std::end(modelExtensions),
                       [extension](const char* candidate) { return hasExtension(extension, candidate); });
}

std::optional<Listing> Listing::read(int folder, EntrySelection selection) {
    Listing listing;
    // From the first entry: the folder may have been listed before for another selection.
    if (::lseek(folder, 0, SEEK_SET) != 0)
        return std::nullopt;
    // getdents64 hands over many entries a call, each with its type where the file system keeps one.
    alignas(8) char buffer[32 * 1024];
    while (true) {
        const ssize_t count = ::getdents64(folder, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        for (ssize_t offset = 0; offset < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            std::optional<EntryKind> kind = kindOfType(entry->d_type);
            if (!kind) {
                struct stat status {};
                if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue; // gone while listing
                kind = kindOf(status.st_mode);
            }
            const std::size_t length = std::strlen(name);
            if (!selects(selection, QByteArrayView(name, qsizetype(length)), *kind))
                continue;
            listing.records_.push_back({quint32(listing.names_.size()), quint32(length), *kind});
            listing.names_.append(name, length + 1); // with its NUL
        }
    }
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

WalkFolder::WalkFolder(std::shared_ptr<Descriptor> parent, QByteArray name, const struct stat& status)
    : parent_(std::move(parent)), name_(std::move(name)), status_(status) {}

std::optional<WalkFolder> WalkFolder::openRoot(const QString& path) {
    const int fd = ::open(paths::nativeBytes(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto self = std::make_shared<Descriptor>(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    WalkFolder root(nullptr, QByteArray(), status);
    root.self_ = std::move(self);
    return root;
}

bool WalkFolder::open() {
    if (self_)
        return true;
    if (!parent_)
        return false;
    const int fd = ::openat(parent_->get(), name_.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    auto self = std::make_shared<Descriptor>(fd);
    struct stat now {};
    // Swapped for another folder since its status was taken: this walk leaves it for the next.
    if (::fstat(fd, &now) != 0 || now.st_dev != status_.st_dev || now.st_ino != status_.st_ino)
        return false;
    self_ = std::move(self);
    return true;
}

std::optional<WalkFolder> WalkFolder::subfolder(const char* name) {
    // The sub-folder is opened from this one, should the walk look inside it.
    if (!open())
        return std::nullopt;
    ScanStatuses* statuses = cache_ ? &cache_->statuses : nullptr;
    const QByteArrayView nameView(name, qsizetype(std::strlen(name)));
    std::optional<struct stat> status = statuses ? statuses->find(status_.st_dev, status_.st_ino, nameView) : std::nullopt;
    if (!status) {
        const quint64 round = statuses ? statuses->round() : 0;
        status = statEntry(name);
        if (status && statuses)
            statuses->keep(round, status_.st_dev, status_.st_ino, nameView, *status);
    }
    if (!status || !S_ISDIR(status->st_mode))
        return std::nullopt;
    WalkFolder subfolder(self_, QByteArray(name), *status);
    subfolder.cache_ = cache_;
    return subfolder;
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
    std::optional<Listing> listing = Listing::read(self_->get(), selection);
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
    struct stat status {};
    if (::fstatat(self_->get(), name, &status, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status;
}

std::shared_ptr<const FileDescriptor> WalkFolder::openDescriptor() {
    if (!open())
        return nullptr;
    return self_;
}

std::size_t ScanStatuses::hashOf(quint64 device, quint64 inode, QByteArrayView name) {
    return qHashMulti(0, device, inode, name);
}

std::size_t ScanStatuses::slotFor(std::size_t hash, quint64 device, quint64 inode, QByteArrayView name) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
        const Slot& slot = slots_[index];
        if (!slot.used || (slot.hash == hash && slot.device == device && slot.inode == inode &&
                           QByteArrayView(names_.data() + slot.nameOffset, slot.nameLength) == name))
            return index;
    }
}

void ScanStatuses::clearLocked(bool releaseRoom) {
    // The room of a home with many folders is given back; a usual home's is kept for the next round.
    constexpr std::size_t keptSlots = 8192;
    if (releaseRoom && slots_.size() > keptSlots) {
        std::vector<Slot>().swap(slots_);
        std::string().swap(names_);
    } else {
        for (Slot& slot : slots_)
            slot.used = false;
        names_.clear();
    }
    count_ = 0;
}

std::shared_ptr<void> ScanStatuses::beginRound() {
    quint64 round = 0;
    {
        QMutexLocker lock(&mutex_);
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
    clearLocked(true);
}

quint64 ScanStatuses::round() const {
    QMutexLocker lock(&mutex_);
    return round_;
}

std::optional<struct stat> ScanStatuses::find(dev_t device, ino_t inode, QByteArrayView name) const {
    const std::size_t hash = hashOf(quint64(device), quint64(inode), name);
    QMutexLocker lock(&mutex_);
    if (round_ == 0 || count_ == 0)
        return std::nullopt;
    const Slot& slot = slots_[slotFor(hash, quint64(device), quint64(inode), name)];
    if (!slot.used)
        return std::nullopt;
    return slot.status;
}

void ScanStatuses::keep(quint64 round, dev_t device, ino_t inode, QByteArrayView name, const struct stat& status) {
    if (round == 0)
        return;
    const std::size_t hash = hashOf(quint64(device), quint64(inode), name);
    QMutexLocker lock(&mutex_);
    // A status taken before the present round began may miss a change the round must see.
    if (round != round_ || count_ >= maxEntries_)
        return;
    // At most half full, so a search ends soon at a free slot.
    if (2 * (count_ + 1) > slots_.size()) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(1024, 2 * slots_.size())));
        for (const Slot& slot : old) {
            if (slot.used)
                slots_[slotFor(slot.hash, slot.device, slot.inode,
                               QByteArrayView(names_.data() + slot.nameOffset, slot.nameLength))] = slot;
        }
    }
    Slot& slot = slots_[slotFor(hash, quint64(device), quint64(inode), name)];
    if (!slot.used) {
        slot = Slot{hash, quint64(device), quint64(inode), quint32(names_.size()), quint32(name.size()), true, status};
        names_.append(name.data(), std::size_t(name.size()));
        ++count_;
    } else {
        slot.status = status;
    }
}

std::size_t ScanStatuses::size() const {
    QMutexLocker lock(&mutex_);
    return count_;
}

bool isFolderAt(const QString& path) {
    struct stat status {};
    return ::stat(paths::nativeBytes(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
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
