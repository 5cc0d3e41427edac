#include "adapters/BundledModelScanner.h"

#include "adapters/FolderEntries.h"
#include "adapters/FolderListing.h"
#include "adapters/GGUFHeaderReader.h"
#include "adapters/GGUFScanner.h"
#include "adapters/MLXAdapter.h"
#include "adapters/WalkCaches.h"
#include "detection/FolderWalkGate.h"
#include "platform/Paths.h"
#include "platform/PlatformLayout.h"

#include <QDir>

#include <algorithm>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {

namespace {

bool isCoreMLExtension(const QString& lowerSuffix) {
    return lowerSuffix == QLatin1String("mlmodelc") || lowerSuffix == QLatin1String("mlpackage");
}

bool isCoreMLName(QByteArrayView name) {
    return folders::hasExtension(name, "mlmodelc") || folders::hasExtension(name, "mlpackage");
}

QString entryPath(const QString& folder, QByteArrayView name) {
    return folder + QLatin1Char('/') + paths::fromNativeBytes(name);
}

// The entry is a folder, or a link to one.
bool isFolderOrLinkToOne(folders::WalkFolder& folder, const folders::Listing::Entry& entry) {
    if (entry.kind == folders::EntryKind::folder)
        return true;
    if (entry.kind != folders::EntryKind::link)
        return false;
    const std::optional<struct stat> target = folder.statEntry(entry.cName(), true);
    return target && S_ISDIR(target->st_mode);
}

// The visible sub-folders of a folder (links to folders count), in name order.
QStringList visibleSubfolders(const QString& path, folders::ListingCache* listings) {
    QStringList subfolders;
    std::optional<folders::WalkFolder> folder = folders::WalkFolder::openRoot(path);
    const std::shared_ptr<const folders::Listing> entries = folder ? folder->entries(listings, folders::EntrySelection::modelCandidates) : nullptr;
    if (!entries)
        return subfolders;
    for (const folders::Listing::Entry entry : *entries) {
        if (!entry.isHidden() && isFolderOrLinkToOne(*folder, entry))
            subfolders.append(entryPath(path, entry.name));
    }
    return subfolders;
}

QString prettyModelWord(const QString& piece) {
    const QString lower = piece.toLower();
    static const QStringList acronyms = {QStringLiteral("tdt"), QStringLiteral("vad"), QStringLiteral("asr"),
                                         QStringLiteral("llm"), QStringLiteral("mlx"), QStringLiteral("ane")};
    if (acronyms.contains(lower))
        return piece.toUpper();
    if (lower.endsWith(QLatin1Char('b'))) {
        const QStringView before = QStringView(lower).chopped(1);
        if (std::any_of(before.begin(), before.end(), [](QChar c) { return c.isDigit(); }))
            return before.toString() + QLatin1Char('B');
    }
    if (lower.startsWith(QLatin1Char('v')) &&
        std::all_of(lower.begin() + 1, lower.end(), [](QChar c) { return c.isDigit(); }))
        return lower;
    return lower.left(1).toUpper() + lower.mid(1);
}

} // namespace

struct BundledModelScanner::Walk {
    QSet<QString> seenPaths;
    QList<DetectedModel> models;

    // Another walk's models whose places this one has not reported, after its own.
    void absorb(const Walk& later) {
        for (const DetectedModel& model : later.models) {
            if (claim(*model.diskPath))
                models.append(model);
        }
        seenPaths.unite(later.seenPaths);
    }
    // False when the place was reported already in this scan.
    bool claim(const QString& path) {
        const QString standard = paths::standardized(path);
        if (seenPaths.contains(standard))
            return false;
        seenPaths.insert(standard);
        return true;
    }
    void add(const ScanTarget& target, const QString& name, const QString& displayName, Runtime runtime,
             ModelFormat format, const QString& path, std::optional<quint64> size) {
        DetectedModel model;
        model.id = target.idPrefix + QLatin1Char('/') + name;
        model.name = displayName;
        model.runtime = runtime;
        model.format = format;
        model.diskPath = path;
        model.diskSize = size;
        model.ownerBundleID = target.ownerBundleID;
        models.append(std::move(model));
    }
};

BundledModelScanner::BundledModelScanner(KnownAppRegistry registry, QString homeDirectory,
                                         QString applicationSupportDirectory,
                                         folders::WalkExclusions exclusions, int maxRecursionDepth,
                                         std::shared_ptr<WalkCaches> caches, std::shared_ptr<FolderWalkGate> gate)
    : registry_(std::move(registry)), home_(std::move(homeDirectory)),
      applicationSupport_(std::move(applicationSupportDirectory)), exclusions_(std::move(exclusions)),
      maxRecursionDepth_(maxRecursionDepth), caches_(std::move(caches)), gate_(std::move(gate)) {}

BundledModelScanner BundledModelScanner::withLayout(KnownAppRegistry registry, const PlatformLayout& layout,
                                                    std::shared_ptr<WalkCaches> caches,
                                                    std::shared_ptr<FolderWalkGate> gate) {
    return BundledModelScanner(std::move(registry), layout.homeDirectory(),
                               layout.applicationSupportDirectory(), GGUFScanner::defaultExclusions(layout),
                               defaultMaxRecursionDepth, std::move(caches), std::move(gate));
}

folders::ListingCache* BundledModelScanner::listings() const {
    return caches_ ? &caches_->listings : nullptr;
}

bool BundledModelScanner::skipsFolder(folders::WalkFolder& parent, const folders::Listing::Entry& entry,
                                      const QString& standardPath) const {
    // A folder another user owns is judged by its owner; a link to a folder by its place alone.
    const std::optional<struct stat> status = parent.statEntry(entry.cName());
    if (!status)
        return true;
    return exclusions_.skips(standardPath, S_ISLNK(status->st_mode) ? ::getuid() : status->st_uid);
}

const QStringList& BundledModelScanner::ignoredSupportFolderNames() {
    static const QStringList names = {
        QStringLiteral("addressbook"),
        QStringLiteral("callhistorydb"),
        QStringLiteral("callhistorytransactions"),
        QStringLiteral("clouddocs"),
        QStringLiteral("fileprovider"),
        QStringLiteral("knowledge"),
        QStringLiteral("mobilesync"),
        QStringLiteral("icloud"),
    };
    return names;
}

QStringList BundledModelScanner::expandSubpath(const QString& subpath) const {
    QStringList locations{home_};
    for (const QString& component : subpath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QStringList next;
        for (const QString& location : std::as_const(locations)) {
            if (component == QLatin1String("*"))
                next += visibleSubfolders(location, listings());
            else
                next.append(location + QLatin1Char('/') + component);
        }
        locations = next;
        if (locations.isEmpty())
            break;
    }
    locations.erase(std::remove_if(locations.begin(), locations.end(),
                                   [](const QString& location) { return !folders::isFolderAt(location); }),
                    locations.end());
    return locations;
}

BundledModelScanner::ScanTarget BundledModelScanner::knownAppTarget(const KnownApp& app) {
    ScanTarget target;
    target.idPrefix = QStringLiteral("bundled/") + app.bundleID;
    target.ownerBundleID = app.bundleID;
    target.runtimes = app.runtimes;
    target.fileExtensions = {QStringLiteral("gguf"),     QStringLiteral("safetensors"),
                             QStringLiteral("mlmodelc"), QStringLiteral("mlpackage"),
                             QStringLiteral("bin"),      QStringLiteral("mlx")};
    target.matchesGGMLBin = true;
    return target;
}

BundledModelScanner::ScanTarget BundledModelScanner::unclaimedTarget(const QString& folderName,
                                                                     QSet<QString> claimedFolders) {
    ScanTarget target;
    target.idPrefix = QStringLiteral("app-support/") + folderName;
    target.fileExtensions = {QStringLiteral("safetensors")};
    target.skipPaths = std::move(claimedFolders);
    target.groupsSafetensorsByFolder = true;
    return target;
}

ModelFormat BundledModelScanner::formatForExtension(const QString& fileName) {
    const QFileInfo info(fileName);
    const QString extension = info.suffix().toLower();
    if (extension == QLatin1String("gguf"))
        return ModelFormat::gguf;
    if (extension == QLatin1String("safetensors"))
        return ModelFormat::safetensors;
    if (extension == QLatin1String("mlx"))
        return ModelFormat::mlx;
    if (isCoreMLExtension(extension))
        return ModelFormat::coreML;
    if (extension == QLatin1String("bin"))
        return info.fileName().toLower().startsWith(QLatin1String("ggml-")) ? ModelFormat::ggml
                                                                            : ModelFormat::unknown;
    return ModelFormat::unknown;
}

Runtime BundledModelScanner::runtimeForItem(const QString& path, const ScanTarget& target) {
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    const Runtime fallback = target.runtimes.isEmpty() ? Runtime::unknown : target.runtimes.first();
    if (isCoreMLExtension(extension))
        return Runtime::coreML;
    if (extension == QLatin1String("gguf"))
        return Runtime::llamaCpp;
    if (extension == QLatin1String("mlx"))
        return Runtime::mlx;
    if (extension == QLatin1String("safetensors") &&
        (target.runtimes.contains(Runtime::mlx) || configDeclaresQuantization(info.path())))
        return Runtime::mlx;
    return fallback;
}

bool BundledModelScanner::configDeclaresQuantization(const QString& folder) {
    const std::optional<QJsonObject> config = MLXAdapter::readConfig(folder + QStringLiteral("/config.json"));
    return config && config->contains(QLatin1String("quantization"));
}

bool BundledModelScanner::isCoreMLModelFolder(const folders::Listing& entries) {
    const auto packages = std::count_if(entries.begin(), entries.end(), [](const folders::Listing::Entry& entry) {
        return isCoreMLName(entry.name);
    });
    if (packages >= 2)
        return true;
    if (packages == 0)
        return false;
    return std::any_of(entries.begin(), entries.end(), [](const folders::Listing::Entry& entry) {
        // Compared in ASCII lower case: the words looked for are ASCII, and so is any letter that
        // lower-cases to one of theirs.
        const QByteArray name = entry.name.toByteArray().toLower();
        return name == "config.json" || (name.contains("vocab") && name.endsWith(".json"));
    });
}

QString BundledModelScanner::prettyModelName(const QString& folderName) {
    QStringList words;
    for (const QString& piece : folderName.split(QLatin1Char('-'), Qt::SkipEmptyParts))
        words.append(prettyModelWord(piece));
    return words.join(QLatin1Char(' '));
}

std::optional<quint64> BundledModelScanner::itemSize(const QString& path) {
    return itemSize(path, nullptr);
}

std::optional<quint64> BundledModelScanner::itemSize(const QString& path, folders::ListingCache* listings) {
    const QByteArray native = paths::nativeBytes(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0)
        return std::nullopt;
    if (!S_ISDIR(status.st_mode))
        return quint64(status.st_size);
    if (::access(native.constData(), R_OK | X_OK) != 0)
        return std::nullopt;
    std::optional<folders::WalkFolder> root = folders::WalkFolder::openRoot(path);
    if (!root)
        return std::nullopt;
    // Every regular file inside, hidden ones too; links are neither counted nor followed. Each file's
    // size is asked anew, as a file grows without its folder changing; unchanged folders are not listed.
    quint64 total = 0;
    std::vector<folders::WalkFolder> pending;
    pending.push_back(std::move(*root));
    while (!pending.empty()) {
        folders::WalkFolder folder = std::move(pending.back());
        pending.pop_back();
        const std::shared_ptr<const folders::Listing> entries = folder.entries(listings, folders::EntrySelection::all);
        if (!entries)
            continue;
        for (const folders::Listing::Entry entry : *entries) {
            if (entry.kind == folders::EntryKind::file) {
                if (const std::optional<struct stat> file = folder.statEntry(entry.cName()); file && S_ISREG(file->st_mode))
                    total += quint64(file->st_size);
            } else if (entry.kind == folders::EntryKind::folder) {
                if (std::optional<folders::WalkFolder> subfolder = folder.subfolder(entry.cName()))
                    pending.push_back(std::move(*subfolder));
            }
        }
    }
    return total;
}

void BundledModelScanner::walkTarget(const QString& folder, const ScanTarget& target, int depth,
                                     Walk& walk) const {
    if (depth > maxRecursionDepth_)
        return;
    // A link at the folder's own place is followed, as the walk follows links to folders below.
    if (std::optional<folders::WalkFolder> open = folders::WalkFolder::openRoot(folder))
        walkTarget(*open, folder, target, depth, walk);
}

void BundledModelScanner::walkTarget(folders::WalkFolder& open, const QString& folder, const ScanTarget& target,
                                     int depth, Walk& walk) const {
    if (depth > maxRecursionDepth_)
        return;
    QList<QByteArray> extensions;
    for (const QString& extension : target.fileExtensions)
        extensions.append(extension.toUtf8());
    // Every entry the target may take, hidden ones too: the model candidates, unless the target takes
    // files of other names.
    const bool takesCandidatesOnly = std::all_of(extensions.begin(), extensions.end(), [](const QByteArray& extension) {
        return folders::selects(folders::EntrySelection::modelCandidates, "model." + extension, folders::EntryKind::file);
    });
    const std::shared_ptr<const folders::Listing> entries =
        open.entries(listings(), takesCandidatesOnly ? folders::EntrySelection::modelCandidates : folders::EntrySelection::all);
    if (!entries)
        return;
    const auto isWeights = [](const folders::Listing::Entry& entry) {
        return folders::hasExtension(entry.name, "safetensors");
    };

    if (target.groupsSafetensorsByFolder && std::any_of(entries->begin(), entries->end(), isWeights)) {
        if (!walk.claim(folder))
            return;
        const QString name = QFileInfo(folder).fileName();
        quint64 size = 0;
        for (const folders::Listing::Entry entry : *entries) {
            if (!isWeights(entry))
                continue;
            if (const std::optional<struct stat> status = open.statEntry(entry.cName(), true))
                size += quint64(status->st_size);
        }
        const Runtime fallback = target.runtimes.isEmpty() ? Runtime::unknown : target.runtimes.first();
        const Runtime runtime = configDeclaresQuantization(folder) ? Runtime::mlx : fallback;
        walk.add(target, name, paths::displayed(name), runtime, ModelFormat::safetensors, folder, size);
        return;
    }

    if (isCoreMLModelFolder(*entries)) {
        if (!walk.claim(folder))
            return;
        // Its packages are this one model; no later walk reports them one by one.
        for (const folders::Listing::Entry entry : *entries) {
            if (isCoreMLName(entry.name))
                walk.seenPaths.insert(paths::standardized(entryPath(folder, entry.name)));
        }
        const QString name = QFileInfo(folder).fileName();
        walk.add(target, name, prettyModelName(paths::displayed(name)), Runtime::coreML, ModelFormat::coreML,
                 folder, itemSize(folder, listings()));
        return;
    }

    for (const folders::Listing::Entry entry : *entries) {
        const auto addItem = [&] {
            const QString path = entryPath(folder, entry.name);
            if (!walk.claim(path))
                return;
            const QString fileName = paths::fromNativeBytes(entry.name);
            const QString shown = paths::displayed(fileName);
            const qsizetype dot = shown.lastIndexOf(QLatin1Char('.'));
            walk.add(target, fileName, dot > 0 ? shown.left(dot) : shown, runtimeForItem(path, target),
                     formatForExtension(fileName), path, itemSize(path, listings()));
            if (walk.models.last().format == ModelFormat::gguf)
                fillFromGGUFHeader(walk.models.last());
        };
        if (isCoreMLName(entry.name)) {
            addItem();
        } else if (isFolderOrLinkToOne(open, entry)) {
            const QString path = entryPath(folder, entry.name);
            const QString standard = paths::standardized(path);
            if (target.skipPaths.contains(standard))
                continue;
            const bool isApplication = folders::hasExtension(entry.name, "app");
            if (entry.kind == folders::EntryKind::folder && !isApplication) {
                // Reached from this folder by name: a walk of unchanged folders costs a status each.
                std::optional<folders::WalkFolder> subfolder = open.subfolder(entry.cName());
                if (subfolder && !exclusions_.skips(standard, subfolder->owner()))
                    walkTarget(*subfolder, path, target, depth + 1, walk);
                continue;
            }
            if (skipsFolder(open, entry, standard))
                continue;
            if (isApplication) {
                // Of an application bundle only its resources can hold models.
                const QString resources = path + QStringLiteral("/Contents/Resources");
                if (folders::isFolderAt(resources))
                    walkTarget(resources, target, depth + 1, walk);
            } else {
                walkTarget(path, target, depth + 1, walk);
            }
        } else if (std::any_of(extensions.begin(), extensions.end(),
                               [&](const QByteArray& extension) { return folders::hasExtension(entry.name, extension); }) ||
                   (target.matchesGGMLBin && folders::hasExtension(entry.name, "bin") &&
                    entry.name.toByteArray().toLower().startsWith("ggml-"))) {
            addItem();
        }
    }
}

void BundledModelScanner::fillFromGGUFHeader(DetectedModel& model) const {
    // An application's GGUF file tells what it is like any other: wherever the application is installed
    // from (a Flatpak's folder is walked by no file scan), its model shows the same fields.
    struct stat status {};
    if (!model.diskPath || ::lstat(paths::nativeBytes(*model.diskPath).constData(), &status) != 0 ||
        !S_ISREG(status.st_mode))
        return;
    // An unchanged file's header is read once, as the file scan does.
    const std::optional<GGUFModelInfo> header =
        readModelInfoOnce(caches_ ? &caches_->headers : nullptr, *model.diskPath, status);
    if (!header)
        return;
    if (header->name && !header->name->isEmpty())
        model.name = *header->name;
    model.quantization = header->quantization;
    model.parameterCount = header->parameterCount;
    model.architecture = header->architecture;
    model.contextLength = header->contextLength;
}

QList<DetectedModel> BundledModelScanner::scan() const {
    // Each place an application keeps models is walked on its own, from the folder its subpath starts
    // in: one that does not answer (a network folder) leaves out its own models only. The walks'
    // models come in the registry's order, a place reported by an earlier one left out of later ones.
    struct Place {
        ScanTarget target;
        QString subpath;
    };
    QStringList folders;
    QHash<QString, QList<Place>> placesIn;
    QList<std::pair<QString, qsizetype>> order;
    for (const KnownApp& app : registry_.apps()) {
        if (!app.bundledModels)
            continue;
        const ScanTarget target = knownAppTarget(app);
        for (const QString& subpath : app.modelSubpaths) {
            QString folder = home_;
            for (const QString& component : subpath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                if (component == QLatin1String("*"))
                    break;
                folder += QLatin1Char('/') + component;
            }
            if (!placesIn.contains(folder))
                folders.append(folder);
            QList<Place>& places = placesIn[folder];
            order.append({folder, places.size()});
            places.append({target, subpath});
        }
    }
    // What a folder holds follows from the folder and the known applications alone: one whose walk cannot
    // start for want of a thread keeps its last answer.
    const QList<std::optional<QList<Walk>>> walked = walkEachFolder<QList<Walk>>(
        gate_.get(), folders,
        [scanner = *this, placesIn](const QString& folder) {
            QList<Walk> walks;
            for (const Place& place : placesIn.value(folder)) {
                Walk walk;
                for (const QString& location : scanner.expandSubpath(place.subpath))
                    scanner.walkTarget(location, place.target, 0, walk);
                walks.append(std::move(walk));
            }
            return walks;
        },
        FolderWalkGate::WalkOptions::recallingLastAnswer());
    Walk all;
    for (const auto& [folder, index] : std::as_const(order)) {
        if (const std::optional<QList<Walk>>& walks = walked.at(folders.indexOf(folder)))
            all.absorb(walks->at(index));
    }
    return all.models;
}

QSet<QString> BundledModelScanner::claimedFolders() const {
    QSet<QString> claimed;
    for (const KnownApp& app : registry_.apps()) {
        if (!app.bundledModels)
            continue;
        for (const QString& subpath : app.modelSubpaths) {
            for (const QString& folder : expandSubpath(subpath))
                claimed.insert(paths::standardized(folder));
        }
    }
    return claimed;
}

QList<DetectedModel> BundledModelScanner::scanUnclaimed() const {
    // One walk of the whole folder, as the file scan walks it: it is one root to both.
    return walkEachFolder<QList<DetectedModel>>(
               gate_.get(), {applicationSupport_},
               [scanner = *this](const QString&) { return scanner.walkUnclaimed(); },
               FolderWalkGate::WalkOptions::recallingLastAnswer())
        .constFirst()
        .value_or(QList<DetectedModel>());
}

QList<DetectedModel> BundledModelScanner::walkUnclaimed() const {
    Walk walk;
    // Folders that a known application claims, and the stores of other programs, are entered at no depth.
    const QSet<QString> skipped = claimedFolders();
    std::optional<folders::WalkFolder> support = folders::WalkFolder::openRoot(applicationSupport_);
    const std::shared_ptr<const folders::Listing> entries = support ? support->entries(listings(), folders::EntrySelection::modelCandidates) : nullptr;
    if (!entries)
        return walk.models;
    // In name order, as the listing gives them.
    for (const folders::Listing::Entry entry : *entries) {
        if (entry.isHidden() || !isFolderOrLinkToOne(*support, entry))
            continue;
        const QString name = paths::fromNativeBytes(entry.name);
        const QString lowerName = name.toLower();
        const QString path = applicationSupport_ + QLatin1Char('/') + name;
        const QString standard = paths::standardized(path);
        if (lowerName.startsWith(QLatin1String("com.apple.")) || ignoredSupportFolderNames().contains(lowerName) ||
            skipped.contains(standard) || skipsFolder(*support, entry, standard))
            continue;
        walkTarget(path, unclaimedTarget(name, skipped), 0, walk);
    }
    return walk.models;
}

} // namespace tarnwell
