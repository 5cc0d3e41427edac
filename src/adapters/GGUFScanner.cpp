#include "adapters/GGUFScanner.h"

#include "adapters/FolderEntries.h"
#include "adapters/FolderListing.h"
#include "adapters/GGUFHeaderReader.h"
#include "adapters/WalkCaches.h"
#include "detection/FolderWalkGate.h"
#include "platform/Paths.h"
#include "platform/PlatformLayout.h"

#include <QCryptographicHash>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include <unistd.h>

namespace tarnwell {

namespace {

constexpr char ggufExtension[] = "gguf";

QString childPath(const QString& folder, QByteArrayView name) {
    return folder + QLatin1Char('/') + paths::fromNativeBytes(name);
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
            return folder.entries(cache, folders::EntrySelection::modelCandidates);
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

void GGUFScanner::walkRoot(const QString& root, const QStringList& roots, const Visit& visit) const {
    if (std::optional<folders::WalkFolder> folder = folders::WalkFolder::openRoot(root))
        walk(*folder, root, 0, roots, visit);
}

void GGUFScanner::forEachFile(const Visit& visit) const {
    const QStringList roots = walkRoots();
    for (const QString& root : roots)
        walkRoot(root, roots, visit);
}

void GGUFScanner::walk(folders::WalkFolder& folder, const QString& path, int depth, const QStringList& roots,
                       const Visit& visit) const {
    if (depth > maxDepth_)
        return;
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
                walk(*subfolder, subfolderPath, depth + 1, roots, visit);
            break;
        }
        case folders::EntryKind::file: {
            if (!folders::hasExtension(entry.name, ggufExtension))
                break;
            const QString file = childPath(path, entry.name);
            if (!isMeshLayerPath(file))
                visit({file, &folder, entry.cName()});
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
    return QStringLiteral("gguf/") +
           QString::fromLatin1(
               QCryptographicHash::hash(paths::nativeBytes(resolvedPath), QCryptographicHash::Sha256).toHex());
}

std::optional<DetectedModel> GGUFScanner::makeModel(const QString& resolvedPath) {
    const std::optional<struct stat> status = readableFileStatus({resolvedPath});
    if (!status)
        return std::nullopt;
    return modelFor(resolvedPath, *status, nullptr);
}

std::optional<struct stat> GGUFScanner::readableFileStatus(const Found& file) {
    // A file met in a folder is looked at relative to that folder, one met through a link by its path.
    const QByteArray native = file.folder ? QByteArray() : paths::nativeBytes(file.path);
    std::optional<struct stat> status;
    if (file.folder) {
        status = file.folder->statEntry(file.name, true);
    } else if (struct stat byPath {}; ::stat(native.constData(), &byPath) == 0) {
        status = byPath;
    }
    const bool readable = file.folder ? file.folder->canRead(file.name) : ::access(native.constData(), R_OK) == 0;
    // Only a regular file is read: a pipe or device behind a model's name would hold the read.
    if (!status || !readable || !S_ISREG(status->st_mode))
        return std::nullopt;
    return status;
}

DetectedModel GGUFScanner::modelFor(const QString& path, const struct stat& status, WalkCaches* caches) {
    const std::optional<GGUFModelInfo> header = readModelInfoOnce(caches ? &caches->headers : nullptr, path, status);

    DetectedModel model;
    model.id = modelID(path);
    // A header's name counts even when empty; without one, the file name without its extension.
    model.name = header && header->name ? *header->name : baseNameOf(path);
    model.runtime = Runtime::llamaCpp;
    model.format = ModelFormat::gguf;
    if (header) {
        model.quantization = header->quantization;
        model.parameterCount = header->parameterCount;
        model.architecture = header->architecture;
        model.contextLength = header->contextLength;
    }
    model.diskPath = path;
    model.diskSize = quint64(status.st_size);
    return model;
}

std::vector<DetectedModel> GGUFScanner::modelsBelow(const QString& root, const QStringList& roots) const {
    struct ModelFile {
        QString path;
        struct stat status;
    };
    std::vector<ModelFile> files;
    QSet<QString> seen;
    walkRoot(root, roots, [&](const Found& file) {
        // Links inside the root may lead to one file twice; the first meeting counts.
        if (seen.contains(file.path))
            return;
        if (const std::optional<struct stat> status = readableFileStatus(file)) {
            seen.insert(file.path);
            files.push_back({file.path, *status});
        }
    });
    // Headers not read before are read several at a time: a disk answers many reads at once about as
    // fast as one, and a home's headers are many.
    std::vector<DetectedModel> made(files.size());
    constexpr std::size_t filesForSeveralReaders = 16;
    runSpread(files.size(), files.size() < filesForSeveralReaders ? 1 : maxHeaderReaders, [&](std::size_t index) {
        made[index] = modelFor(files[index].path, files[index].status, caches_.get());
    });
    return made;
}

AdapterResult GGUFScanner::detect(const QList<ProcessSample>&) const {
    // Each folder is looked at on its own, first where it leads, then below it, so one that does not
    // answer (a network mount whose server is gone) holds up nothing but its own walk. Without a gate
    // the roots are walked side by side all the same.
    const QList<std::optional<std::optional<QString>>> placed = walkEachFolder<std::optional<QString>>(
        gate_.get(), folders_, [](const QString& folder) { return rootAt(folder); });
    QStringList roots;
    for (const std::optional<std::optional<QString>>& root : placed) {
        if (root && *root && !roots.contains(**root))
            roots.append(**root);
    }
    std::vector<std::optional<std::vector<DetectedModel>>> found(std::size_t(roots.size()));
    if (gate_) {
        const QList<std::optional<std::vector<DetectedModel>>> walked =
            gate_->walkEach<std::vector<DetectedModel>>(roots, [scanner = *this, roots](const QString& root) {
                return scanner.modelsBelow(root, roots);
            });
        std::move(walked.begin(), walked.end(), found.begin());
    } else {
        runSpread(found.size(), maxRootWalkers,
                  [&](std::size_t index) { found[index] = modelsBelow(roots.at(qsizetype(index)), roots); });
    }
    // In the order of the roots, as one walk after the other meets them. The first file met at a
    // resolved path wins; links and overlapping roots do not repeat it. Paths met on a walk are resolved
    // already: the roots are, and the walk follows no link.
    AdapterResult result;
    QSet<QString> seen;
    for (std::optional<std::vector<DetectedModel>>& rootModels : found) {
        if (!rootModels)
            continue;
        for (DetectedModel& model : *rootModels) {
            if (seen.contains(*model.diskPath))
                continue;
            seen.insert(*model.diskPath);
            result.models.append(std::move(model));
        }
    }
    return result;
}

} // namespace tarnwell
