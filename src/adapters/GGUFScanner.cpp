#include "adapters/GGUFScanner.h"

#include "adapters/FolderEntries.h"
#include "adapters/FolderListing.h"
#include "adapters/GGUFHeaderReader.h"
#include "adapters/WalkCaches.h"
#include "detection/FolderWalkGate.h"
#include "platform/FreedMemory.h"
#include "platform/Paths.h"
#include "platform/PlatformLayout.h"
#include "platform/linux/FileDescriptor.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwell {

namespace {

constexpr char ggufExtension[] = "gguf";

// Header texts repeat from file to file: most files name one of a few architectures, and every
// quantization of a model carries its name. One copy of each serves every record of a walk that holds it
// and the models made of them. Shared as each header is read, so the copy let go of is taken again by
// the next read rather than left as a hole between the texts kept. Bounded: a home's vocabulary is small,
// and names past the bound are kept as read.
class RepeatedHeaderTexts {
public:
    void share(std::optional<GGUFModelInfo>& header) {
        if (!header)
            return;
        QMutexLocker lock(&mutex_);
        share(header->architecture);
        share(header->quantization);
        share(header->name);
    }

private:
    static constexpr qsizetype maxTexts = 256;
    void share(MaybeText& text) {
        if (!text)
            return;
        const auto met = met_.constFind(*text);
        if (met != met_.cend())
            text = *met;
        else if (met_.size() < maxTexts)
            met_.insert(*text);
    }
    QMutex mutex_;
    QSet<QString> met_;
};

QString childPath(const QString& folder, QByteArrayView name) {
    // Made to its size: a model file's path is kept with the walk and in the model, and a text grown by
    // appending keeps room to grow, nearly as much again as its length in a long path.
    const QString leaf = paths::fromNativeBytes(name);
    QString path;
    path.reserve(folder.size() + 1 + leaf.size());
    path.append(folder).append(QLatin1Char('/')).append(leaf);
    return path;
}

// Runs `work` for every index below `count`, on at most `threads` threads at once, this one among them.
void runSpread(std::size_t count, int threads, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto takeTurns = [&] {
        for (std::size_t index = next++; index < count; index = next++)
            work(index);
    };
    const int helpers = int(std::min<std::size_t>(count, std::size_t(std::max(threads, 1)))) - 1;
    if (helpers <= 0) {
        takeTurns();
        return;
    }
    QThreadPool pool;
    pool.setMaxThreadCount(helpers);
    for (int helper = 0; helper < helpers; ++helper)
        pool.start(takeTurns);
    takeTurns();
    pool.waitForDone();
}

// A file of our own whose owner may read it is readable: the owner class decides for the owner alone,
// under POSIX ACLs too, so the kernel need not be asked (the access check, like this one, is made with
// the real user). Anything else is asked.
bool readableByOwner(const struct stat& status) {
    static const uid_t ourUser = ::getuid();
    return status.st_uid == ourUser && (status.st_mode & S_IRUSR) != 0;
}

// The file's name without its last extension, as it is shown.
QString baseNameOf(const QString& path) {
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return paths::displayed(dot > 0 ? name.left(dot) : name);
}

} // namespace

GGUFScanner::GGUFScanner(QStringList folders, int maxDepth, folders::WalkExclusions exclusions,
                         std::shared_ptr<WalkCaches> caches, std::shared_ptr<FolderWalkGate> gate, Lister lister)
    : folders_(std::move(folders)), maxDepth_(maxDepth), exclusions_(std::move(exclusions)),
      caches_(std::move(caches)), gate_(std::move(gate)), lister_(std::move(lister)) {
    if (!lister_)
        lister_ = [](folders::WalkFolder& folder, const QString&, folders::ListingCache* cache) {
            return folder.entries(cache, folders::EntrySelection::ggufAndMLX);
        };
}

QStringList GGUFScanner::defaultFolders(const PlatformLayout& layout) {
    const QString home = layout.homeDirectory() + QLatin1Char('/');
    return {
        layout.applicationSupportDirectory(),
        home + QStringLiteral("models"),
        home + QStringLiteral(".cache/lm-studio"),
        home + QStringLiteral(".cache/huggingface"),
        layout.cachesDirectory() + QStringLiteral("/huggingface"),
        home + QStringLiteral(".ollama"),
        home + QStringLiteral("Documents/models"),
    };
}

folders::WalkExclusions GGUFScanner::defaultExclusions(const PlatformLayout& layout) {
    return folders::WalkExclusions::forDataFolder(layout);
}

GGUFScanner GGUFScanner::withDefaults(const PlatformLayout& layout, const QStringList& watchedFolders,
                                      std::shared_ptr<WalkCaches> caches, std::shared_ptr<FolderWalkGate> gate) {
    return GGUFScanner(defaultFolders(layout) + watchedFolders, defaultMaxDepth, defaultExclusions(layout),
                       std::move(caches), std::move(gate));
}

QStringList GGUFScanner::findFiles() const {
    QStringList found;
    forEachFile([&found](const Found& file) { found.append(file.path); });
    return found;
}

QStringList GGUFScanner::walkRoots() const {
    QStringList roots;
    for (const QString& folder : folders_) {
        const std::optional<QString> root = rootAt(folder);
        if (root && !roots.contains(*root))
            roots.append(*root);
    }
    return roots;
}

std::optional<QString> GGUFScanner::rootAt(const QString& folder) {
    // Links to folders count as folders here: a root may be reached through a link.
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    return paths::resolved(folder);
}

void GGUFScanner::walkRoot(const QString& root, const QStringList& roots, const Visit& visit,
                           WalkRecord* record) const {
    if (std::optional<folders::WalkFolder> folder =
            folders::WalkFolder::openRoot(root, record ? &caches_->listings.statuses : nullptr))
        walk(*folder, root, 0, roots, visit, record);
    else if (record)
        record->inDoubt = true;
}

void GGUFScanner::forEachFile(const Visit& visit) const {
    const QStringList roots = walkRoots();
    for (const QString& root : roots)
        walkRoot(root, roots, visit);
}

void GGUFScanner::walk(folders::WalkFolder& folder, const QString& path, int depth, const QStringList& roots,
                       const Visit& visit, WalkRecord* record) const {
    if (depth > maxDepth_)
        return;
    if (record) {
        // Taken before the folder is listed: a change after it moves the generation.
        if (const std::optional<quint64> generation = folder.watchGeneration())
            record->folders.push_back({folder.identity(), *generation});
        else
            record->inDoubt = true;
        record->freshestNs = std::max(record->freshestNs, freshestStampNs(folder.status()));
    }
    const std::shared_ptr<const folders::Listing> entries = lister_(folder, path, caches_ ? &caches_->listings : nullptr);
    if (!entries)
        return;
    // A path is made only for an entry the walk takes further: most entries of most folders are neither
    // folders nor GGUF files, and cost nothing but the look at their name.
    for (const folders::Listing::Entry entry : *entries) {
        if (entry.isHidden())
            continue;
        switch (entry.kind) {
        case folders::EntryKind::link: {
            // Only links named like model files are followed, and only to files inside a root.
            if (!folders::hasExtension(entry.name, ggufExtension))
                break;
            const QString link = childPath(path, entry.name);
            if (isMeshLayerPath(link))
                break;
            // Where a link leads may change without a notice for any folder walked.
            if (record)
                record->inDoubt = true;
            if (const auto target = resolveLinkedFile(link, roots))
                visit({*target});
            break;
        }
        case folders::EntryKind::folder: {
            if (depth >= maxDepth_ || folders::isPackageName(entry.name))
                break;
            const QString subfolderPath = childPath(path, entry.name);
            if (isMeshLayerPath(subfolderPath))
                break;
            std::optional<folders::WalkFolder> subfolder = folder.subfolder(entry.cName());
            if (subfolder && !exclusions_.skips(subfolderPath, subfolder->owner()))
                walk(*subfolder, subfolderPath, depth + 1, roots, visit, record);
            break;
        }
        case folders::EntryKind::file: {
            if (!folders::hasExtension(entry.name, ggufExtension))
                break;
            const QString file = childPath(path, entry.name);
            if (isMeshLayerPath(file))
                break;
            // Opened here, on the walk's thread; the file itself is looked at later, maybe on another.
            if (std::shared_ptr<const FileDescriptor> open = folder.openDescriptor())
                visit({file, std::move(open), folder.owner(), entries, entry.cName()});
            break;
        }
        case folders::EntryKind::other:
            break;
        }
    }
}

std::optional<QString> GGUFScanner::resolveLinkedFile(const QString& link, const QStringList& roots) {
    const std::optional<QString> resolvedTarget = paths::realPath(link);
    if (!resolvedTarget || *resolvedTarget == link)
        return std::nullopt;
    const QString& target = *resolvedTarget;
    // Component by component: a root /a/b does not hold /a/bc/x.gguf.
    const bool insideARoot = std::any_of(
        roots.begin(), roots.end(), [&](const QString& root) { return paths::isSameOrInside(target, root); });
    if (!insideARoot)
        return std::nullopt;
    const QByteArray targetBytes = paths::nativeBytes(target);
    struct stat status {};
    if (::stat(targetBytes.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::access(targetBytes.constData(), R_OK) != 0)
        return std::nullopt;
    return target;
}

bool GGUFScanner::isMeshLayerPath(const QString& path) {
    // Asked for every entry of every walk: an absolute path without the repository's prefix anywhere
    // cannot gain it by being standardized, so it is answered without splitting it.
    static const QLatin1String repositoryPrefix("models--meshllm--");
    if (path.startsWith(QLatin1Char('/')) && !path.contains(repositoryPrefix))
        return false;
    const QStringList components = paths::standardized(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const auto repository = std::find_if(components.begin(), components.end(), [](const QString& component) {
        return component.startsWith(repositoryPrefix) &&
               component.endsWith(QLatin1String("-layers"));
    });
    if (repository == components.end())
        return false;
    // The folders between the repository and the entry itself.
    for (auto component = repository + 1; component < components.end() - 1; ++component) {
        if (*component == QLatin1String("layers") || *component == QLatin1String("shared"))
            return true;
    }
    return false;
}

QString GGUFScanner::modelID(const QString& resolvedPath) {
    // Made in one piece: a text grown by appending keeps room to grow, and a home holds thousands of ids.
    return QString::fromLatin1(
        "gguf/" + QCryptographicHash::hash(paths::nativeBytes(resolvedPath), QCryptographicHash::Sha256).toHex());
}

std::optional<DetectedModel> GGUFScanner::makeModel(const QString& resolvedPath) {
    const std::optional<struct stat> status = readableFileStatus({resolvedPath});
    if (!status)
        return std::nullopt;
    return modelFor(madeOf(resolvedPath, *status, readModelInfoOnce(nullptr, resolvedPath, *status)));
}

std::optional<struct stat> GGUFScanner::readableFileStatus(const Found& file) {
    // A file met in a folder is looked at relative to that folder, and as itself: the listing said it is
    // no link, and one put in its place since is left for the next walk, which meets it as a link. One
    // met through a link is looked at by its path.
    const QByteArray native = file.folder ? QByteArray() : paths::nativeBytes(file.path);
    struct stat status {};
    const bool found = file.folder ? ::fstatat(file.folder->get(), file.name, &status, AT_SYMLINK_NOFOLLOW) == 0
                                   : ::stat(native.constData(), &status) == 0;
    // Only a regular file is read: a pipe or device behind a model's name would hold the read.
    if (!found || !S_ISREG(status.st_mode))
        return std::nullopt;
    if (!readableByOwner(status)) {
        const bool readable = file.folder ? ::faccessat(file.folder->get(), file.name, R_OK, 0) == 0
                                          : ::access(native.constData(), R_OK) == 0;
        if (!readable)
            return std::nullopt;
    }
    return status;
}

GGUFScanner::Made GGUFScanner::madeOf(const QString& path, const struct stat& status,
                                      std::optional<GGUFModelInfo> header) {
    return {modelID(path), path, quint64(status.st_size), std::move(header), std::nullopt, FileStamp::of(status)};
}

DetectedModel GGUFScanner::modelFor(const Made& made) {
    // The texts are shared with what the walk made, which may be kept for later scans.
    DetectedModel model;
    model.id = made.id;
    // A header's name counts even when empty; without one, the file name without its extension.
    model.name = made.header && made.header->name ? *made.header->name : baseNameOf(made.path);
    model.runtime = Runtime::llamaCpp;
    model.format = ModelFormat::gguf;
    if (made.header) {
        model.quantization = made.header->quantization;
        model.parameterCount = made.header->parameterCount;
        model.architecture = made.header->architecture;
        model.contextLength = made.header->contextLength;
    }
    model.diskPath = made.path;
    model.diskSize = made.size;
    return model;
}

RootWalkMemos::Setting GGUFScanner::settingFor(const QStringList& roots) const {
    return {roots, maxDepth_, exclusions_};
}

bool GGUFScanner::walkStillHolds(const QString& root, const RootWalkMemos::Walk& kept) const {
    if (kept.folders.empty())
        return false;
    // Still the folder walked at the root's path: one put in its place (a parent renamed) has no notice.
    struct stat status {};
    if (::stat(paths::nativeBytes(root).constData(), &status) != 0 ||
        !(kept.folders.front().folder == FolderIdentity{quint64(status.st_dev), quint64(status.st_ino)}))
        return false;
    return caches_->listings.statuses.stillWatched(kept.folders);
}

GGUFScanner::RootModels GGUFScanner::modelsBelow(const QString& root, const QStringList& roots, bool mayHandOn) const {
    // With notices, a root under which nothing changed since its last walk is not walked again; the
    // walk is recorded for the next scan when the notices can vouch for all it met.
    folders::ScanStatuses* statuses = caches_ ? &caches_->listings.statuses : nullptr;
    const quint64 round = statuses && statuses->watching() ? statuses->round() : 0;
    const bool remembers = mayHandOn && round != 0;
    const RootWalkMemos::Setting setting = remembers ? settingFor(roots) : RootWalkMemos::Setting{};
    // The records of the last walk kept, with the headers the header cache let go of, by file.
    QHash<FileIdentity, const Made*> earlier;
    std::shared_ptr<const std::vector<Made>> earlierWalk;
    if (remembers) {
        if (std::optional<RootWalkMemos::Walk> kept = caches_->rootWalks.find(root, setting)) {
            if (caches_->rootWalks.mayHandOn(*kept) && walkStillHolds(root, *kept))
                return RootModels{std::move(kept->found)};
            earlierWalk = std::move(kept->found);
        }
    }
    // A model's id and path follow from its path alone, so a file met again at its path takes them from
    // the records the last result was made of, whatever its stamp and whether or not that walk was kept:
    // while walks find the same, whoever took that result holds its lists, and texts made anew would be
    // a second copy of every one (a first walk of files just written is not kept, nor is any walk without
    // notices).
    QHash<QString, const Made*> lastTexts;
    std::shared_ptr<const std::vector<Made>> lastFinding =
        caches_ ? caches_->rootWalks.lastFinding(root, remembers ? setting : settingFor(roots)) : nullptr;
    if (lastFinding == earlierWalk)
        lastFinding.reset();
    if (earlierWalk) {
        earlier.reserve(qsizetype(earlierWalk->size()));
        for (const Made& made : *earlierWalk) {
            if (made.walked)
                earlier.insert(made.walked->identity, &made);
        }
    }
    if (lastFinding) {
        lastTexts.reserve(qsizetype(lastFinding->size()));
        for (const Made& made : *lastFinding)
            lastTexts.insert(made.path, &made);
    }
    WalkRecord record;
    const std::chrono::nanoseconds began = remembers ? caches_->rootWalks.now() : std::chrono::nanoseconds{};
    // The files are looked at (status, readability) and their headers read several at a time, on
    // threads of this root's walk: a disk answers many requests at once about as fast as one, and a
    // home's model files are many. A file met in a folder is looked at from that open folder, so the
    // files met are looked at whenever they hold a few dozen folders open, and those are let go.
    struct Looked {
        std::optional<struct stat> status;
        std::optional<WalkedFile> walked;
    };
    constexpr std::size_t filesForSeveralThreads = 16;
    const auto threadsFor = [](std::size_t files) { return files < filesForSeveralThreads ? 1 : maxHeaderReaders; };
    constexpr int maxFoldersHeld = 64;
    std::vector<Found> files;
    std::vector<Looked> looked;
    int foldersHeld = 0;
    const FileDescriptor* lastFolder = nullptr;
    bool throughLinks = false;
    const auto lookAtThoseMet = [&] {
        const std::size_t from = looked.size();
        looked.resize(files.size());
        runSpread(files.size() - from, threadsFor(files.size() - from), [&](std::size_t offset) {
            Found& file = files[from + offset];
            Looked& look = looked[from + offset];
            look.status = readableFileStatus(file);
            if (look.status && file.folder)
                look.walked = WalkedFile{{quint64(look.status->st_dev), quint64(look.status->st_ino)},
                                         look.status->st_uid, file.folderOwner};
            file.folder.reset();
            file.listing.reset();
            file.name = nullptr;
        });
        foldersHeld = 0;
        lastFolder = nullptr;
    };
    const Visit meet = [&](const Found& file) {
        throughLinks = throughLinks || !file.folder;
        if (file.folder && file.folder.get() != lastFolder) {
            lastFolder = file.folder.get();
            ++foldersHeld;
        }
        files.push_back(file);
        if (foldersHeld >= maxFoldersHeld)
            lookAtThoseMet();
    };
    walkRoot(root, roots, meet, remembers ? &record : nullptr);
    lookAtThoseMet();
    // What the walk made on the way (the paths it met, its looks at the files) is let go of as this call
    // ends, in pieces between what it keeps: from a large walk, that is worth handing back.
    if (files.size() >= largeWalkFiles)
        noteLargeRelease();
    // A file met in its folder is met once; only links may lead to one file twice, and the first meeting
    // counts.
    std::vector<char> repeated(files.size(), 0);
    if (throughLinks) {
        QSet<QString> seen;
        for (std::size_t index = 0; index < files.size(); ++index) {
            const qsizetype before = seen.size();
            seen.insert(files[index].path);
            repeated[index] = seen.size() == before;
        }
    }
    const auto counts = [&](std::size_t index) { return !repeated[index] && looked[index].status; };
    // Kept headers are looked up on this thread, in one go: threads taking turns at the cache's lock
    // would spend more on waiting than the lookups take. What is known goes straight into the file's
    // record: a walk again is made while the last one is still held, and a slot beside each record for
    // a header known or read would take as much again.
    // A record whose texts are known holds them (and nothing else) until its header is known.
    enum class Known : char { nothing, header, record };
    std::vector<Known> known(files.size(), Known::nothing);
    std::vector<Made> made(files.size());
    if (caches_) {
        for (std::size_t index = 0; index < files.size(); ++index) {
            if (!counts(index))
                continue;
            const struct stat& status = *looked[index].status;
            const FileIdentity identity{quint64(status.st_dev), quint64(status.st_ino)};
            const QString& path = files[index].path;
            const Made* before = earlier.value(identity);
            const bool samePlace = before && before->path == path;
            const bool unchanged = before && before->stamp == FileStamp::of(status);
            if (samePlace && unchanged) {
                // The same file at the same path is the earlier record again, its texts shared.
                made[index] = *before;
                made[index].walked = looked[index].walked;
                known[index] = Known::record;
                continue;
            }
            if (const Made* texts = samePlace ? before : lastTexts.value(path)) {
                made[index].id = texts->id;
                made[index].path = texts->path;
            }
            if (unchanged) {
                made[index].header = before->header;
                known[index] = Known::header;
            } else if (std::optional<std::optional<GGUFModelInfo>> header = keptModelInfo(caches_->headers, status)) {
                made[index].header = std::move(*header);
                known[index] = Known::header;
            }
        }
    }
    // A walk that may be kept keeps the headers it reads itself; the header cache gets them only when
    // the walk is not kept. Kept there first and let go of after, they would leave the memory they took
    // in pieces between the walk's own. Of a header read now, the record holds it and this notes whether
    // the cache may keep it, and for how long.
    std::vector<std::optional<std::optional<qint64>>> readNow(remembers ? files.size() : 0);
    RepeatedHeaderTexts repeatedTexts;
    runSpread(files.size(), threadsFor(files.size()), [&](std::size_t index) {
        if (!counts(index) || known[index] == Known::record)
            return;
        const QString& path = files[index].path;
        const struct stat& status = *looked[index].status;
        std::optional<GGUFModelInfo> header;
        if (known[index] == Known::header) {
            header = std::move(made[index].header);
        } else if (remembers) {
            ReadModelInfo read = readModelInfoChecked(path, status);
            caches_->headers.countRead();
            header = std::move(read.info);
            readNow[index] = read.keepable;
        } else {
            header = readModelInfoNow(caches_ ? &caches_->headers : nullptr, path, status);
        }
        repeatedTexts.share(header);
        Made& record = made[index];
        if (record.path.isNull())
            record = madeOf(path, status, std::move(header));
        else
            record = Made{std::move(record.id), std::move(record.path), quint64(status.st_size), std::move(header),
                          std::nullopt, FileStamp::of(status)};
        record.walked = looked[index].walked;
    });
    std::size_t readable = 0;
    for (std::size_t index = 0; index < made.size(); ++index) {
        if (!counts(index))
            continue;
        if (readable != index)
            made[readable] = std::move(made[index]);
        ++readable;
    }
    made.resize(readable);
    RootModels models{std::make_shared<const std::vector<Made>>(std::move(made))};
    if (!remembers)
        return models;
    for (const Looked& look : looked) {
        if (look.status)
            record.freshestNs = std::max(record.freshestNs, freshestStampNs(*look.status));
    }
    // A change within the file system's clock tick of the look may leave no trace in a stamp. Generations
    // move only as a round begins: one begun during the walk (this scan abandoned) may have moved one
    // after the folder was looked at.
    const bool keepable = !record.inDoubt && !throughLinks &&
                          !isTooFresh(record.freshestNs, caches_->rootWalks.limits().settle) &&
                          statuses->round() == round;
    if (keepable && caches_->rootWalks.keep(root, setting, {models.found, std::move(record.folders), began, 0}) != 0) {
        // The walk kept holds its files' headers from now on; one let go of hands them back.
        for (const Made& made : *models.found) {
            if (made.walked)
                caches_->headers.forget(GGUFHeaderCache::keyOf(dev_t(made.walked->identity.device),
                                                               ino_t(made.walked->identity.inode)));
        }
        return models;
    }
    if (!keepable)
        caches_->rootWalks.stopHandingOn(root, setting);
    // The records that count are in the files' order, without the others.
    std::size_t position = 0;
    for (std::size_t index = 0; index < readNow.size(); ++index) {
        if (!counts(index))
            continue;
        if (readNow[index])
            keepModelInfo(caches_->headers, *looked[index].status,
                          ReadModelInfo{(*models.found)[position].header, *readNow[index]});
        ++position;
    }
    return models;
}

AdapterResult GGUFScanner::detect(const QList<ProcessSample>& processes) const {
    return detectSince(processes, 0);
}

AdapterResult GGUFScanner::detectSince(const QList<ProcessSample>&, quint64 heldRevision) const {
    // Each folder is looked at on its own, first where it leads, then below it, so one that does not
    // answer (a network mount whose server is gone) holds up nothing but its own walk. Without a gate
    // the roots are walked side by side all the same.
    // Where a folder leads and what lies below follow from the folder alone: while too many walks of other
    // folders are held up, a folder keeps its last answer.
    const auto recalling = FolderWalkGate::WalkOptions::recallingLastAnswer();
    const QList<std::optional<std::optional<QString>>> placed = walkEachFolder<std::optional<QString>>(
        gate_.get(), folders_, [](const QString& folder) { return rootAt(folder); }, recalling);
    QStringList roots;
    // Roots that are one of the folders as given: one reached through a link may lead elsewhere later
    // without a notice for anything walked.
    QSet<QString> given;
    for (qsizetype index = 0; index < placed.size(); ++index) {
        const std::optional<std::optional<QString>>& root = placed.at(index);
        if (!root || !*root)
            continue;
        if (!roots.contains(**root))
            roots.append(**root);
        if (paths::standardized(folders_.at(index)) == **root)
            given.insert(**root);
    }
    std::vector<std::optional<RootModels>> found(std::size_t(roots.size()));
    if (gate_) {
        QList<std::optional<RootModels>> walked = gate_->walkEach<RootModels>(
            roots,
            [scanner = *this, roots, given](const QString& root) {
                return scanner.modelsBelow(root, roots, given.contains(root));
            },
            recalling);
        std::move(walked.begin(), walked.end(), found.begin());
    } else {
        runSpread(found.size(), maxRootWalkers, [&](std::size_t index) {
            const QString& root = roots.at(qsizetype(index));
            found[index] = modelsBelow(root, roots, given.contains(root));
        });
    }
    // When every root found what it found for the last result (its walk handed on, or walked again and
    // found the same: a program writing its own files under a root moves that root's notices each
    // sample), the result made now would equal the last: it keeps the last one's revision, and a caller
    // that holds that one's lists gets none, so what comes after the adapters tells an unchanged tree
    // by its revision, without a second list of every model kept between scans.
    RootWalkMemos::Findings findings;
    findings.reserve(found.size());
    for (const std::optional<RootModels>& rootModels : found)
        findings.push_back(rootModels ? rootModels->found : nullptr);
    if (!caches_)
        return resultOf(found);
    const RootWalkMemos::Setting setting = settingFor(roots);
    if (std::optional<quint64> revision = caches_->rootWalks.lastRevision(setting, findings)) {
        if (*revision == heldRevision) {
            AdapterResult leftOut;
            leftOut.revision = *revision;
            leftOut.makeLists = [found = std::move(found), revision = *revision] {
                AdapterResult made = resultOf(found);
                made.revision = revision;
                return made;
            };
            return leftOut;
        }
        AdapterResult result = resultOf(found);
        result.revision = *revision;
        return result;
    }
    AdapterResult result = resultOf(found);
    result.revision = caches_->rootWalks.keepRevision(setting, std::move(findings));
    return result;
}

AdapterResult GGUFScanner::resultOf(const std::vector<std::optional<RootModels>>& found) {
    // In the order of the roots, as one walk after the other meets them. The first file met at a
    // resolved path wins; links and overlapping roots do not repeat it. Paths met on a walk are resolved
    // already: the roots are, and the walk follows no link.
    std::size_t count = 0;
    for (const std::optional<RootModels>& rootModels : found)
        count += rootModels ? rootModels->found->size() : 0;
    AdapterResult result;
    result.models.reserve(qsizetype(count));
    result.walkedFiles.reserve(qsizetype(count));
    // Files met in their folders are told apart by what the walks saw of them; only roots inside others
    // and links meet one path twice.
    QSet<QString> throughLinks;
    for (const std::optional<RootModels>& rootModels : found) {
        if (!rootModels)
            continue;
        for (const Made& made : *rootModels->found) {
            const QString& path = made.path;
            if (throughLinks.contains(path))
                continue;
            if (result.walkedFiles.contains(path))
                continue;
            if (made.walked)
                result.walkedFiles.insert(path, *made.walked);
            else
                throughLinks.insert(path);
            result.models.append(modelFor(made));
        }
    }
    return result;
}

} // namespace tarnwell
