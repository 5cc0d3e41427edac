#include "adapters/BundledModelScanner.h"

#include "adapters/FolderEntries.h"
#include "adapters/GGUFHeaderReader.h"
#include "adapters/GGUFScanner.h"
#include "adapters/MLXAdapter.h"
#include "platform/Paths.h"
#include "platform/PlatformLayout.h"

#include <QDir>
#include <QDirIterator>

#include <algorithm>

namespace tarnwell {

namespace {

bool isCoreMLExtension(const QString& lowerSuffix) {
    return lowerSuffix == QLatin1String("mlmodelc") || lowerSuffix == QLatin1String("mlpackage");
}

// Every entry of a folder, hidden ones included, in name order; empty when it cannot be listed.
QList<QFileInfo> allEntries(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

// The visible sub-folders of a folder (links to folders count), in name order.
QStringList visibleSubfolders(const QString& folder) {
    QStringList subfolders;
    for (const QFileInfo& entry : folders::visibleEntries(folder)) {
        if (entry.isDir())
            subfolders.append(entry.filePath());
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
                                         folders::WalkExclusions exclusions, int maxRecursionDepth)
    : registry_(std::move(registry)), home_(std::move(homeDirectory)),
      applicationSupport_(std::move(applicationSupportDirectory)), exclusions_(std::move(exclusions)),
      maxRecursionDepth_(maxRecursionDepth) {}

BundledModelScanner BundledModelScanner::withLayout(KnownAppRegistry registry, const PlatformLayout& layout) {
    return BundledModelScanner(std::move(registry), layout.homeDirectory(),
                               layout.applicationSupportDirectory(), GGUFScanner::defaultExclusions(layout));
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
                next += visibleSubfolders(location);
            else
                next.append(location + QLatin1Char('/') + component);
        }
        locations = next;
        if (locations.isEmpty())
            break;
    }
    locations.erase(std::remove_if(locations.begin(), locations.end(),
                                   [](const QString& location) { return !QFileInfo(location).isDir(); }),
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

bool BundledModelScanner::isCoreMLModelFolder(const QList<QFileInfo>& entries) {
    const auto packages = std::count_if(entries.begin(), entries.end(), [](const QFileInfo& entry) {
        return isCoreMLExtension(entry.suffix().toLower());
    });
    if (packages >= 2)
        return true;
    if (packages == 0)
        return false;
    return std::any_of(entries.begin(), entries.end(), [](const QFileInfo& entry) {
        const QString name = entry.fileName().toLower();
        return name == QLatin1String("config.json") ||
               (name.contains(QLatin1String("vocab")) && name.endsWith(QLatin1String(".json")));
    });
}

QString BundledModelScanner::prettyModelName(const QString& folderName) {
    QStringList words;
    for (const QString& piece : folderName.split(QLatin1Char('-'), Qt::SkipEmptyParts))
        words.append(prettyModelWord(piece));
    return words.join(QLatin1Char(' '));
}

std::optional<quint64> BundledModelScanner::itemSize(const QString& path) {
    const QFileInfo info(path);
    if (!info.isDir()) {
        if (!info.exists())
            return std::nullopt;
        return quint64(info.size());
    }
    if (!info.isReadable() || !info.isExecutable())
        return std::nullopt;
    quint64 total = 0;
    QDirIterator files(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        if (folders::isRegularFile(file))
            total += quint64(file.size());
    }
    return total;
}

void BundledModelScanner::walkTarget(const QString& folder, const ScanTarget& target, int depth,
                                     Walk& walk) const {
    if (depth > maxRecursionDepth_)
        return;
    const QList<QFileInfo> entries = allEntries(folder);
    const auto isWeights = [](const QFileInfo& entry) {
        return entry.suffix().toLower() == QLatin1String("safetensors");
    };

    if (target.groupsSafetensorsByFolder && std::any_of(entries.begin(), entries.end(), isWeights)) {
        if (!walk.claim(folder))
            return;
        const QString name = QFileInfo(folder).fileName();
        quint64 size = 0;
        for (const QFileInfo& entry : entries) {
            if (isWeights(entry))
                size += entry.exists() ? quint64(entry.size()) : 0;
        }
        const Runtime fallback = target.runtimes.isEmpty() ? Runtime::unknown : target.runtimes.first();
        const Runtime runtime = configDeclaresQuantization(folder) ? Runtime::mlx : fallback;
        walk.add(target, name, name, runtime, ModelFormat::safetensors, folder, size);
        return;
    }

    if (isCoreMLModelFolder(entries)) {
        if (!walk.claim(folder))
            return;
        // Its packages are this one model; no later walk reports them one by one.
        for (const QFileInfo& entry : entries) {
            if (isCoreMLExtension(entry.suffix().toLower()))
                walk.seenPaths.insert(paths::standardized(entry.filePath()));
        }
        const QString name = QFileInfo(folder).fileName();
        walk.add(target, name, prettyModelName(name), Runtime::coreML, ModelFormat::coreML, folder,
                 itemSize(folder));
        return;
    }

    for (const QFileInfo& entry : entries) {
        const QString extension = entry.suffix().toLower();
        const QString path = entry.filePath();
        const auto addItem = [&] {
            if (!walk.claim(path))
                return;
            walk.add(target, entry.fileName(), entry.completeBaseName(), runtimeForItem(path, target),
                     formatForExtension(entry.fileName()), path, itemSize(path));
            if (walk.models.last().format == ModelFormat::gguf)
                fillFromGGUFHeader(walk.models.last());
        };
        if (isCoreMLExtension(extension)) {
            addItem();
        } else if (entry.isDir()) {
            const QString standard = paths::standardized(path);
            if (target.skipPaths.contains(standard) || exclusions_.skips(standard, entry))
                continue;
            if (extension == QLatin1String("app")) {
                // Of an application bundle only its resources can hold models.
                const QString resources = path + QStringLiteral("/Contents/Resources");
                if (QFileInfo(resources).isDir())
                    walkTarget(resources, target, depth + 1, walk);
            } else {
                walkTarget(path, target, depth + 1, walk);
            }
        } else if (target.fileExtensions.contains(extension) ||
                   (target.matchesGGMLBin && extension == QLatin1String("bin") &&
                    entry.fileName().toLower().startsWith(QLatin1String("ggml-")))) {
            addItem();
        }
    }
}

void BundledModelScanner::fillFromGGUFHeader(DetectedModel& model) {
    // An application's GGUF file tells what it is like any other: wherever the application is installed
    // from (a Flatpak's folder is walked by no file scan), its model shows the same fields.
    if (!model.diskPath || !QFileInfo(*model.diskPath).isFile())
        return;
    const std::optional<GGUFModelInfo> header = GGUFHeaderReader::readModelInfo(*model.diskPath);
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
    Walk walk;
    for (const KnownApp& app : registry_.apps()) {
        if (!app.bundledModels)
            continue;
        const ScanTarget target = knownAppTarget(app);
        for (const QString& subpath : app.modelSubpaths) {
            for (const QString& folder : expandSubpath(subpath))
                walkTarget(folder, target, 0, walk);
        }
    }
    return walk.models;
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
    Walk walk;
    // Folders that a known application claims, and the stores of other programs, are entered at no depth.
    const QSet<QString> skipped = claimedFolders();
    QList<QFileInfo> entries = folders::visibleEntries(applicationSupport_);
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    for (const QFileInfo& entry : std::as_const(entries)) {
        const QString lowerName = entry.fileName().toLower();
        const QString standard = paths::standardized(entry.filePath());
        if (!entry.isDir() || lowerName.startsWith(QLatin1String("com.apple.")) ||
            ignoredSupportFolderNames().contains(lowerName) || skipped.contains(standard) ||
            exclusions_.skips(standard, entry))
            continue;
        walkTarget(entry.filePath(), unclaimedTarget(entry.fileName(), skipped), 0, walk);
    }
    return walk.models;
}

} // namespace tarnwell
