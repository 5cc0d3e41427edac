#include "adapters/WalkCaches.h"

#include "platform/Paths.h"

#include <algorithm>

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
    for (const MaybeText* text : {&info->architecture, &info->name, &info->quantization}) {
        if (*text && !(*text)->isEmpty())
            bytes += qsizetype(sizeof(QArrayData)) + (*text)->capacity() * qsizetype(sizeof(QChar));
    }
    return bytes;
}

} // namespace

FileStamp FileStamp::of(const struct stat& status) {
    return {qint64(status.st_size), nanoseconds(status.st_mtim)};
}

qint64 freshestStampNs(const struct stat& status) {
    return std::max(nanoseconds(status.st_mtim), nanoseconds(status.st_ctim));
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
      headers(limits.headers, textBytes, clock), rootWalks(limits.rootWalks, clock) {
    // A kept walk holds the headers of its files, which the header cache then lets go of; a walk let go
    // of hands them back, so no later walk reads them again.
    rootWalks.setOnLetGo([this](const std::vector<GGUFWalkedModel>& found) {
        for (const GGUFWalkedModel& model : found) {
            if (model.walked)
                headers.offer(GGUFHeaderCache::keyOf(dev_t(model.walked->identity.device),
                                                     ino_t(model.walked->identity.inode)),
                              model.stamp, model.header);
        }
    });
}

RootWalkMemos::RootWalkMemos(const Limits& limits, const Clock& clock) : limits_(limits), clock_(clock) {}

void RootWalkMemos::eraseLocked(std::list<Kept>::iterator kept, bool letGo) {
    keptFiles_ -= kept->walk.found ? kept->walk.found->size() : 0;
    if (letGo && kept->walk.found)
        letGo_.push_back(std::move(kept->walk.found));
    byUse_.erase(kept);
}

void RootWalkMemos::tellLetGo(std::vector<Found> walks) const {
    if (!onLetGo_)
        return;
    for (const Found& found : walks)
        onLetGo_(*found);
}

void RootWalkMemos::dropExpiredLocked(std::chrono::nanoseconds now) {
    while (!byUse_.empty() && now - byUse_.back().lastUsed > limits_.retention)
        eraseLocked(std::prev(byUse_.end()));
    if (last_ && now - last_->lastUsed > limits_.retention)
        last_.reset();
}

std::optional<RootWalkMemos::Walk> RootWalkMemos::find(const QString& root, const Setting& setting) {
    std::optional<Walk> found;
    std::vector<Found> letGo;
    {
        QMutexLocker lock(&mutex_);
        const std::chrono::nanoseconds now = clock_.monotonic();
        dropExpiredLocked(now);
        // A few roots each: a look along the list costs less than keeping an index.
        for (auto kept = byUse_.begin(); kept != byUse_.end(); ++kept) {
            if (kept->root != root || !(kept->setting == setting))
                continue;
            kept->lastUsed = now;
            byUse_.splice(byUse_.begin(), byUse_, kept);
            found = byUse_.front().walk;
            break;
        }
        letGo.swap(letGo_);
    }
    tellLetGo(std::move(letGo));
    return found;
}

quint64 RootWalkMemos::keep(const QString& root, const Setting& setting, Walk walk) {
    const std::size_t files = walk.found ? walk.found->size() : 0;
    quint64 serial = 0;
    std::vector<Found> letGo;
    {
        QMutexLocker lock(&mutex_);
        const std::chrono::nanoseconds now = clock_.monotonic();
        dropExpiredLocked(now);
        const bool fits = files <= limits_.maxFiles && limits_.maxWalks != 0;
        // Replaced by this walk when it is kept; let go of when it is not.
        dropLocked(root, setting, !fits);
        if (fits) {
            while (!byUse_.empty() && (byUse_.size() >= limits_.maxWalks || keptFiles_ + files > limits_.maxFiles))
                eraseLocked(std::prev(byUse_.end()));
            walk.serial = serial = ++lastSerial_;
            keptFiles_ += files;
            byUse_.push_front(Kept{root, setting, std::move(walk), now});
        }
        letGo.swap(letGo_);
    }
    tellLetGo(std::move(letGo));
    return serial;
}

void RootWalkMemos::dropLocked(const QString& root, const Setting& setting, bool letGo) {
    for (auto kept = byUse_.begin(); kept != byUse_.end(); ++kept) {
        if (kept->root == root && kept->setting == setting) {
            eraseLocked(kept, letGo);
            return;
        }
    }
}

void RootWalkMemos::stopHandingOn(const QString& root, const Setting& setting) {
    QMutexLocker lock(&mutex_);
    for (Kept& kept : byUse_) {
        if (kept.root == root && kept.setting == setting)
            kept.walk.handOn = false;
    }
}

std::optional<quint64> RootWalkMemos::lastRevision(const Setting& setting, const Findings& found) {
    QMutexLocker lock(&mutex_);
    if (!last_ || !(last_->setting == setting) || last_->found.size() != found.size())
        return std::nullopt;
    for (std::size_t index = 0; index < found.size(); ++index) {
        const auto& now = found[index];
        const auto& then = last_->found[index];
        // A walk handed on is the very list; a root walked again is compared (most find few models).
        if (!now || !then || (now != then && *now != *then))
            return std::nullopt;
    }
    // The findings met now stand for the result from here on: a walk kept in place of an equal one is
    // then told by its identity next time, not compared again each scan.
    last_->found = found;
    last_->lastUsed = clock_.monotonic();
    return last_->revision;
}

quint64 RootWalkMemos::keepRevision(const Setting& setting, Findings found) {
    const quint64 revision = newAdapterRevision();
    QMutexLocker lock(&mutex_);
    last_ = LastResult{setting, std::move(found), revision, clock_.monotonic()};
    return revision;
}

std::shared_ptr<const std::vector<GGUFWalkedModel>> RootWalkMemos::lastFinding(const QString& root,
                                                                               const Setting& setting) const {
    QMutexLocker lock(&mutex_);
    if (!last_ || !(last_->setting == setting))
        return nullptr;
    const qsizetype index = setting.roots.indexOf(root);
    return index >= 0 && std::size_t(index) < last_->found.size() ? last_->found[std::size_t(index)] : nullptr;
}

std::size_t RootWalkMemos::keptCount() const {
    QMutexLocker lock(&mutex_);
    return byUse_.size();
}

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
    if (!cache)
        return GGUFHeaderReader::readModelInfo(path);
    ReadModelInfo read = readModelInfoChecked(path, status);
    cache->countRead();
    keepModelInfo(*cache, status, read);
    return std::move(read.info);
}

ReadModelInfo readModelInfoChecked(const QString& path, const struct stat& status) {
    ReadModelInfo read{GGUFHeaderReader::readModelInfo(path), std::nullopt};
    // Keepable only when the file at the path is still the one stamped before the read.
    struct stat after {};
    if (::stat(paths::nativeBytes(path).constData(), &after) == 0 && after.st_dev == status.st_dev &&
        after.st_ino == status.st_ino && FileStamp::of(after) == FileStamp::of(status))
        read.keepable = freshestStampNs(after);
    return read;
}

void keepModelInfo(GGUFHeaderCache& cache, const struct stat& status, const ReadModelInfo& read) {
    if (read.keepable)
        cache.keep(GGUFHeaderCache::keyOf(status.st_dev, status.st_ino), FileStamp::of(status), *read.keepable,
                   read.info);
}

} // namespace tarnwell
