#include "adapters/GGUFScanner.h"

#include "adapters/FolderEntries.h"
#include "adapters/GGUFHeaderReader.h"
#include "platform/Paths.h"
#include "platform/PlatformLayout.h"

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>

namespace tarnwell {

namespace {

bool hasGGUFExtension(const QFileInfo& entry) {
    return entry.suffix().toLower() == QLatin1String("gguf");
}

} // namespace

GGUFScanner::GGUFScanner(QStringList folders, int maxDepth, folders::WalkExclusions exclusions)
    : folders_(std::move(folders)), maxDepth_(maxDepth), exclusions_(std::move(exclusions)) {}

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

GGUFScanner GGUFScanner::withDefaults(const PlatformLayout& layout, const QStringList& watchedFolders) {
    return GGUFScanner(defaultFolders(layout) + watchedFolders, defaultMaxDepth, defaultExclusions(layout));
}

QStringList GGUFScanner::findFiles() const {
    QStringList roots;
    for (const QString& folder : folders_) {
        // Links to folders count as folders here: a root may be reached through a link.
        if (!QFileInfo(folder).isDir())
            continue;
        const QString root = paths::resolved(folder);
        if (!roots.contains(root))
            roots.append(root);
    }
    QStringList found;
    for (const QString& root : roots)
        walk(root, 0, roots, found);
    return found;
}

void GGUFScanner::walk(const QString& folder, int depth, const QStringList& roots, QStringList& found) const {
    if (depth > maxDepth_)
        return;
    for (const QFileInfo& entry : folders::visibleEntries(folder)) {
        const QString path = folder + QLatin1Char('/') + entry.fileName();
        if (folders::isPackage(entry) || isMeshLayerPath(path))
            continue;
        if (entry.isSymLink()) {
            // Only links named like model files are followed, and only to files inside a root.
            if (hasGGUFExtension(entry)) {
                if (const auto target = resolveLinkedFile(path, roots))
                    found.append(*target);
            }
        } else if (entry.isDir()) {
            if (!exclusions_.skips(paths::standardized(path), entry))
                walk(path, depth + 1, roots, found);
        } else if (entry.isFile() && hasGGUFExtension(entry)) {
            found.append(path);
        }
    }
}

std::optional<QString> GGUFScanner::resolveLinkedFile(const QString& link, const QStringList& roots) {
    const QString standard = paths::standardized(link);
    const QString target = paths::resolved(standard);
    if (target == standard)
        return std::nullopt;
    // Component by component: a root /a/b does not hold /a/bc/x.gguf.
    const bool insideARoot = std::any_of(
        roots.begin(), roots.end(), [&](const QString& root) { return paths::isSameOrInside(target, root); });
    if (!insideARoot)
        return std::nullopt;
    const QFileInfo info(target);
    if (!info.isReadable() || !folders::isRegularFile(info))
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
               QCryptographicHash::hash(resolvedPath.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<DetectedModel> GGUFScanner::makeModel(const QString& resolvedPath) {
    const QFileInfo info(resolvedPath);
    if (!info.isReadable())
        return std::nullopt;
    const std::optional<GGUFModelInfo> header = GGUFHeaderReader::readModelInfo(resolvedPath);

    DetectedModel model;
    model.id = modelID(resolvedPath);
    // A header's name counts even when empty; without one, the file name without its extension.
    model.name = header && header->name ? *header->name : info.completeBaseName();
    model.runtime = Runtime::llamaCpp;
    model.format = ModelFormat::gguf;
    if (header) {
        model.quantization = header->quantization;
        model.parameterCount = header->parameterCount;
        model.architecture = header->architecture;
        model.contextLength = header->contextLength;
    }
    model.diskPath = resolvedPath;
    if (info.exists())
        model.diskSize = quint64(info.size());
    return model;
}

AdapterResult GGUFScanner::detect(const QList<ProcessSample>&) const {
    AdapterResult result;
    QSet<QString> seen;
    for (const QString& file : findFiles()) {
        // The first file met at a resolved path wins; links and overlapping roots do not repeat it.
        const QString resolved = paths::resolved(file);
        if (seen.contains(resolved))
            continue;
        seen.insert(resolved);
        if (auto model = makeModel(resolved))
            result.models.append(std::move(*model));
    }
    return result;
}

} // namespace tarnwell
