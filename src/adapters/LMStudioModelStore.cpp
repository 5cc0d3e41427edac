#include "adapters/LMStudioModelStore.h"

#include "adapters/BoundedReadFile.h"
#include "adapters/FolderEntries.h"
#include "adapters/TypedJsonReader.h"
#include "adapters/WalkCaches.h"
#include "detection/FolderWalkGate.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

namespace tarnwell {

namespace {

const QLatin1String idPrefix("lm_studio/");

// The index lists every model LM Studio knows; a file past this size is not one of its indexes.
constexpr qint64 maxIndexBytes = 64LL * 1024 * 1024;

bool endsWithGGUF(const QString& text) {
    return text.endsWith(QLatin1String(".gguf"), Qt::CaseInsensitive);
}

DetectedModel diskModel(const QString& name, const QString& path, ModelFormat format) {
    DetectedModel model;
    model.id = idPrefix + name;
    model.name = name;
    model.runtime = Runtime::lmStudio;
    model.format = format;
    model.diskPath = path;
    model.isLoaded = false;
    return model;
}

using folders::WalkStep;

// Everything below the model folder `root`, as walkVisibleEntries meets it.
void enumerate(const QString& root, folders::ListingCache* cache, const std::function<bool(const WalkStep&)>& visit) {
    if (std::optional<folders::WalkFolder> folder = folders::WalkFolder::openRoot(root))
        folders::walkVisibleEntries(*folder, root, cache, folders::EntrySelection::ggufAndMLX, visit);
}

using Found = LMStudioModelStore::Found;

// The bytes of the regular files directly in `folder`, links left out; nothing when it holds none.
std::optional<quint64> filesSize(folders::WalkFolder& folder, folders::ListingCache* cache) {
    const std::shared_ptr<const folders::Listing> entries = folder.entries(cache, folders::EntrySelection::all);
    if (!entries)
        return std::nullopt;
    std::optional<quint64> total;
    for (const folders::Listing::Entry entry : *entries) {
        if (entry.isHidden() || entry.kind != folders::EntryKind::file)
            continue;
        if (const std::optional<struct stat> status = folder.statEntry(entry.cName()); status && S_ISREG(status->st_mode))
            total = total.value_or(0) + quint64(status->st_size);
    }
    return total;
}

// A folder with MLX weights: a config.json beside at least one safetensors file. The listing is asked
// first: the folder is opened for the config's status only when it holds weights.
bool holdsMLXModel(folders::WalkFolder& folder, folders::ListingCache* cache) {
    const std::shared_ptr<const folders::Listing> entries = folder.entries(cache, folders::EntrySelection::ggufAndMLX);
    if (!entries)
        return false;
    const bool holdsWeights = std::any_of(entries->begin(), entries->end(), [](const folders::Listing::Entry& entry) {
        return folders::hasExtension(entry.name, "safetensors");
    });
    return holdsWeights && folder.statEntry("config.json", true);
}

QList<Found> findGGUFFiles(const QString& root, folders::ListingCache* cache) {
    QList<Found> files;
    enumerate(root, cache, [&](const WalkStep& step) {
        // A folder named like a model file is none; a link counts when it leads to a regular file.
        const bool isCandidate = folders::hasExtension(step.entry.name, "gguf") &&
                                 (step.entry.kind == folders::EntryKind::file ||
                                  step.entry.kind == folders::EntryKind::link);
        if (!isCandidate)
            return true;
        const std::optional<struct stat> status = step.folder.statEntry(step.entry.cName(), true);
        if (status && S_ISREG(status->st_mode))
            files.append({step.path, quint64(status->st_size)});
        return true;
    });
    return files;
}

QList<Found> findMLXModelFolders(const QString& root, folders::ListingCache* cache) {
    QList<Found> found;
    enumerate(root, cache, [&](const WalkStep& step) {
        std::optional<folders::WalkFolder> candidate;
        if (step.entry.kind == folders::EntryKind::folder) {
            candidate = step.folder.subfolder(step.entry.cName());
        } else if (step.entry.kind == folders::EntryKind::link) {
            // A link to a model's folder stands for the model, as LM Studio lists it; it is not walked.
            const std::optional<struct stat> status = step.folder.statEntry(step.entry.cName(), true);
            if (status && S_ISDIR(status->st_mode))
                candidate = folders::WalkFolder::openRoot(step.path);
        }
        if (!candidate || !holdsMLXModel(*candidate, cache))
            return true;
        found.append({step.path, filesSize(*candidate, cache)});
        return false;
    });
    return found;
}

QStringList pathsOf(const QList<Found>& found) {
    QStringList result;
    for (const Found& item : found)
        result.append(item.path);
    return result;
}

// Something is at `path` (links followed), looked up by the path's bytes.
bool existsAt(const QString& path) {
    struct stat status {};
    return ::stat(paths::nativeBytes(path).constData(), &status) == 0;
}

// The place on disk of a path LM Studio wrote as text: a name that is not UTF-8 reaches its index and its
// server with replacement characters, which name no file. Each such name stands for the one entry of its
// folder that shows as it does; with none, or several alike, nothing is guessed.
std::optional<QString> placeOnDisk(const QString& path) {
    if (existsAt(path))
        return path;
    if (!path.contains(QChar::ReplacementCharacter) || !path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QString place;
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!name.contains(QChar::ReplacementCharacter)) {
            place += QLatin1Char('/') + name;
            continue;
        }
        std::optional<folders::WalkFolder> folder = folders::WalkFolder::openRoot(place.isEmpty() ? QStringLiteral("/") : place);
        const std::shared_ptr<const folders::Listing> entries = folder ? folder->entries(nullptr, folders::EntrySelection::all) : nullptr;
        if (!entries)
            return std::nullopt;
        std::optional<QString> match;
        for (const folders::Listing::Entry entry : *entries) {
            const QString entryName = paths::fromNativeBytes(entry.name);
            if (paths::displayed(entryName) != name)
                continue;
            if (match)
                return std::nullopt;
            match = entryName;
        }
        if (!match)
            return std::nullopt;
        place += QLatin1Char('/') + *match;
    }
    return existsAt(place) ? std::optional(place) : std::nullopt;
}

// Letters and digits only, for comparing quantization names: "Q4_K_M" and "q4-k-m" are one.
QString compact(const QString& text) {
    QString result;
    for (const QChar c : text.toLower()) {
        if (c.isLetterOrNumber())
            result.append(c);
    }
    return result;
}

// One place a model of the server may lie, with the names it can go by.
struct FolderCandidate {
    QString path;
    ModelFormat format = ModelFormat::unknown;
    // The file's size, or the bytes of the files directly in the folder.
    std::optional<quint64> size;
    // Spellings of its path below the model folder, compared in any case.
    QStringList exactNames;
    QSet<QString> keys;
    // The file's or folder's own name, where the quantization shows.
    QString ownName;
};

// What a comparison of `text` in any case (QString::compare with Qt::CaseInsensitive) compares: each
// UTF-16 unit case-folded, a low surrogate together with the high one before it. Two texts compare
// equal in any case exactly when their keys are equal, so texts can be looked up by it.
QByteArray anyCaseKey(QStringView text) {
    QByteArray key;
    key.reserve(text.size() * qsizetype(sizeof(char32_t)));
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        const char32_t point =
            QChar::isLowSurrogate(unit) && at > 0 && QChar::isHighSurrogate(text[at - 1].unicode())
                ? QChar::surrogateToUcs4(text[at - 1].unicode(), unit)
                : char32_t(unit);
        const char32_t folded = QChar::toCaseFolded(point);
        key.append(reinterpret_cast<const char*>(&folded), qsizetype(sizeof folded));
    }
    return key;
}

// The candidates by the names and keys they go by, each looked up in one step rather than every model
// comparing itself with every candidate: a server may list hundreds of models and the folders hold as
// many files. The places a candidate's path leads to are resolved once.
class CandidateIndex {
public:
    explicit CandidateIndex(const QList<FolderCandidate>& candidates) {
        resolved_.reserve(candidates.size());
        for (qsizetype index = 0; index < candidates.size(); ++index) {
            const FolderCandidate& candidate = candidates.at(index);
            resolved_.append(paths::resolved(candidate.path));
            for (const QString& name : candidate.exactNames)
                addOnce(byName_[anyCaseKey(name)], index);
            for (const QString& key : candidate.keys)
                addOnce(byKey_[key], index);
        }
    }

    const QString& resolvedPath(qsizetype candidate) const { return resolved_.at(candidate); }

    // The candidates one of whose names is `name` in any case, in their order.
    QList<qsizetype> named(const QString& name) const { return byName_.value(anyCaseKey(name)); }
    // The candidates that go by any of `keys`, in their order, each once.
    QList<qsizetype> withAnyKey(const QSet<QString>& keys) const {
        QList<qsizetype> found;
        for (const QString& key : keys)
            found += byKey_.value(key);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

private:
    // Candidates are added in their order: one already there is the last.
    static void addOnce(QList<qsizetype>& candidates, qsizetype candidate) {
        if (candidates.isEmpty() || candidates.constLast() != candidate)
            candidates.append(candidate);
    }

    QStringList resolved_;
    QHash<QByteArray, QList<qsizetype>> byName_;
    QHash<QString, QList<qsizetype>> byKey_;
};

} // namespace

LMStudioModelStore::LMStudioModelStore(QString homeDirectory, std::shared_ptr<WalkCaches> caches)
    : home_(std::move(homeDirectory)), caches_(std::move(caches)) {}

QString LMStudioModelStore::indexFilePath() const {
    return home_ + QStringLiteral("/.lmstudio/.internal/model-index-cache.json");
}

QStringList LMStudioModelStore::modelFolders() const {
    return {home_ + QStringLiteral("/.lmstudio/models"), home_ + QStringLiteral("/.cache/lm-studio/models")};
}

LMStudioModelStore::LocationIndex LMStudioModelStore::readModelIndex() const {
    const QFileInfo info(indexFilePath());
    if (!info.isFile())
        return {};
    const std::optional<QByteArray> bytes = readSmallFile(info.filePath(), maxIndexBytes);
    if (!bytes)
        return {};
    return decodeModelIndex(*bytes, home_).value_or(LocationIndex{});
}

ModelFormat LMStudioModelStore::indexFormat(const std::optional<QString>& format,
                                            const QString& indexedModelIdentifier) {
    const QString lowered = format.value_or(QString()).toLower();
    if (lowered.contains(QLatin1String("gguf")))
        return ModelFormat::gguf;
    if (lowered.contains(QLatin1String("safe")) || lowered.contains(QLatin1String("mlx")))
        return ModelFormat::mlx;
    return endsWithGGUF(indexedModelIdentifier) ? ModelFormat::gguf : ModelFormat::mlx;
}

bool LMStudioModelStore::isAcceptableIndexFolder(const QString& path, const QString& homeDirectory) {
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    if (path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return false;
    const QString standard = paths::standardized(path);
    return standard != QLatin1String("/") && standard != paths::standardized(homeDirectory);
}

std::optional<LMStudioModelStore::LocationIndex>
LMStudioModelStore::decodeModelIndex(const QByteArray& json, const QString& homeDirectory) {
    const std::optional<QJsonObject> document = topLevelJsonObject(json);
    if (!document)
        return std::nullopt;
    TypedJsonReader reader;
    LocationIndex index;
    const QList<QJsonObject> entries = reader.requiredObjects(*document, QLatin1String("models"));
    if (!reader.ok())
        return std::nullopt;
    for (const QJsonObject& entry : entries) {
        const QString indexed = reader.requiredString(entry, QLatin1String("indexedModelIdentifier"));
        const QString defaultIdentifier = reader.requiredString(entry, QLatin1String("defaultIdentifier"));
        const std::optional<QStringList> autoIdentifiers =
            reader.optionalStrings(entry, QLatin1String("autoIdentifiers"));
        const std::optional<QString> original =
            reader.optionalString(entry, QLatin1String("originalIndexedModelIdentifier"));
        const std::optional<QString> concrete =
            reader.optionalString(entry, QLatin1String("concreteModelDirAbsolutePath"));
        const std::optional<QString> containing =
            reader.optionalString(entry, QLatin1String("containingDirAbsolutePath"));
        const std::optional<quint64> sizeBytes = reader.optionalUnsigned(entry, QLatin1String("sizeBytes"));
        const std::optional<QString> format = reader.optionalString(entry, QLatin1String("format"));
        const std::optional<QJsonObject> virtualInfo = reader.optionalObject(entry, QLatin1String("virtual"));
        const std::optional<bool> isAlt =
            virtualInfo ? reader.optionalBool(*virtualInfo, QLatin1String("isAlt")) : std::nullopt;
        if (!reader.ok())
            return std::nullopt;

        const QString folder = concrete ? *concrete : containing.value_or(QString());
        if (folder.isEmpty() || !isAcceptableIndexFolder(folder, homeDirectory))
            continue;
        Location location;
        location.path = paths::standardized(folder);
        location.format = indexFormat(format, indexed);
        if (location.format == ModelFormat::gguf && endsWithGGUF(indexed)) {
            // The file's name is the identifier's last part; it must name a file inside the folder.
            const QString fileName = indexed.section(QLatin1Char('/'), -1);
            const QString file = paths::standardized(location.path + QLatin1Char('/') + fileName);
            if (fileName.contains(QChar(0)) || QFileInfo(file).path() != location.path)
                continue;
            location.path = file;
        }
        location.sizeBytes = sizeBytes;
        location.defaultIdentifier = defaultIdentifier;
        location.isAltVariant = isAlt.value_or(false);
        index.indexed.append(location);

        QStringList identifiers{defaultIdentifier, indexed};
        if (original)
            identifiers.append(*original);
        identifiers += autoIdentifiers.value_or(QStringList());
        identifiers.removeDuplicates();
        for (const QString& identifier : std::as_const(identifiers)) {
            if (identifier.isEmpty())
                continue;
            // An identifier stays with the entry whose default it is; otherwise the later entry wins.
            const auto held = index.byIdentifier.constFind(identifier);
            if (held != index.byIdentifier.constEnd() && held->defaultIdentifier == identifier &&
                location.defaultIdentifier != identifier)
                continue;
            index.byIdentifier.insert(identifier, location);
        }
    }
    return index;
}

QList<DetectedModel> LMStudioModelStore::modelsFromIndex(const QList<Location>& locations) {
    QList<DetectedModel> models;
    QSet<QString> seenPaths;
    for (const Location& location : locations) {
        if (location.isAltVariant)
            continue;
        const QString key = paths::resolved(location.path);
        if (seenPaths.contains(key))
            continue;
        seenPaths.insert(key);
        DetectedModel model = diskModel(location.defaultIdentifier, location.path, location.format);
        model.diskSize = location.sizeBytes;
        models.append(std::move(model));
    }
    return models;
}

QStringList LMStudioModelStore::ggufFiles(const QString& folder) {
    return pathsOf(findGGUFFiles(folder, nullptr));
}

QStringList LMStudioModelStore::mlxModelFolders(const QString& folder) {
    return pathsOf(findMLXModelFolders(folder, nullptr));
}

std::optional<quint64> LMStudioModelStore::folderFilesSize(const QString& folder) {
    std::optional<folders::WalkFolder> opened = folders::WalkFolder::openRoot(folder);
    return opened ? filesSize(*opened, nullptr) : std::nullopt;
}

folders::ListingCache* LMStudioModelStore::listingCache() const {
    return caches_ ? &caches_->listings : nullptr;
}

LMStudioModelStore::FolderFinds LMStudioModelStore::walkModelFolder(const QString& folder) const {
    return {folder, findGGUFFiles(folder, listingCache()), findMLXModelFolders(folder, listingCache())};
}

QList<DetectedModel> LMStudioModelStore::scanModelFolders() const {
    QList<FolderFinds> walked;
    for (const QString& folder : modelFolders())
        walked.append(walkModelFolder(folder));
    return modelsFromFolders(walked);
}

QList<DetectedModel> LMStudioModelStore::modelsFromFolders(const QList<FolderFinds>& folders) {
    QList<DetectedModel> models;
    QSet<QString> seen;
    const auto keep = [&](DetectedModel model) {
        if (seen.contains(model.id))
            return;
        seen.insert(model.id);
        models.append(std::move(model));
    };
    for (const FolderFinds& folder : folders) {
        for (const Found& found : folder.ggufFiles) {
            // Names are taken from the path alone; its bytes stay in the id and the path, the name shows
            // what cannot be read as text with replacement characters.
            const QFileInfo file(found.path);
            const QString parent = file.dir().dirName();
            const QString grandparent = QFileInfo(file.path()).dir().dirName();
            const QString stem = file.completeBaseName();
            const QString shortName = parent.isEmpty() ? stem : parent + QLatin1Char('/') + stem;
            const QString relativeName =
                grandparent.isEmpty() ? shortName : grandparent + QLatin1Char('/') + shortName;
            DetectedModel model = diskModel(relativeName, found.path, ModelFormat::gguf);
            model.name = paths::displayed(shortName);
            model.diskSize = found.size;
            keep(std::move(model));
        }
        for (const Found& found : folder.mlxFolders) {
            const QFileInfo info(found.path);
            const QString parent = info.dir().dirName();
            const QString relativeName =
                parent.isEmpty() ? info.fileName() : parent + QLatin1Char('/') + info.fileName();
            DetectedModel model = diskModel(relativeName, found.path, ModelFormat::mlx);
            model.name = paths::displayed(relativeName);
            model.diskSize = found.size;
            keep(std::move(model));
        }
    }
    return models;
}

std::optional<LMStudioModelStore::Location>
LMStudioModelStore::lookupLocation(const QString& identifier, const QHash<QString, Location>& byIdentifier) {
    const auto found = byIdentifier.constFind(identifier);
    if (found != byIdentifier.constEnd())
        return *found;
    const QStringList parts = identifier.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.last().size() < identifier.size()) {
        const auto last = byIdentifier.constFind(parts.last());
        if (last != byIdentifier.constEnd())
            return *last;
    }
    return std::nullopt;
}

std::optional<DetectedModel> LMStudioModelStore::resolveOnDisk(DetectedModel model,
                                                               const QHash<QString, Location>& byIdentifier) {
    return resolveOnDisk(std::move(model), byIdentifier, [](const QString& path) { return Place{true, placeOnDisk(path)}; });
}

std::optional<DetectedModel> LMStudioModelStore::resolveOnDisk(DetectedModel model,
                                                               const QHash<QString, Location>& byIdentifier,
                                                               const Placer& placeOf) {
    if (model.diskPath) {
        const Place place = placeOf(*model.diskPath);
        if (!place.known)
            return std::nullopt;
        if (place.path) {
            model.diskPath = *place.path;
            return model;
        }
        if (!model.isLoaded)
            return std::nullopt;
        model.diskPath.reset();
        model.diskSize.reset();
        return model;
    }
    if (byIdentifier.isEmpty())
        return model;
    std::optional<Location> location = lookupLocation(model.name, byIdentifier);
    if (!location) {
        const QString key = model.id.startsWith(idPrefix) ? model.id.mid(idPrefix.size()) : model.id;
        location = lookupLocation(key, byIdentifier);
    }
    if (!location)
        return model;
    const Place place = placeOf(location->path);
    if (!place.known)
        return model;
    if (place.path) {
        model.diskPath = *place.path;
        if (!model.diskSize)
            model.diskSize = location->sizeBytes;
        return model;
    }
    if (!model.isLoaded)
        return std::nullopt;
    return model;
}

QString LMStudioModelStore::modelKey(const QString& name) {
    // One per thread: adapters run on several worker threads at once.
    thread_local const QRegularExpression ending(QStringLiteral(
        R"((?:[-_.](?:i?q[0-9]+(?:_[a-z0-9]+)*|bf16|f16|f32|fp16|fp32|[0-9]+bit)|-gguf|-mlx)\z)"));
    QString key = name.toLower();
    for (;;) {
        const QRegularExpressionMatch match = ending.match(key);
        if (!match.hasMatch() || match.capturedStart() == 0)
            return key;
        key.truncate(match.capturedStart());
    }
}

QList<DetectedModel> LMStudioModelStore::locateInModelFolders(QList<DetectedModel> models) const {
    const bool anyWithout = std::any_of(models.cbegin(), models.cend(),
                                        [](const DetectedModel& model) { return !model.diskPath; });
    if (!anyWithout)
        return models;
    QList<FolderFinds> walked;
    for (const QString& folder : modelFolders())
        walked.append(walkModelFolder(folder));
    return locateInModelFolders(std::move(models), walked);
}

QList<DetectedModel> LMStudioModelStore::locateInModelFolders(QList<DetectedModel> models,
                                                              const QList<FolderFinds>& folders) {
    const bool anyWithout = std::any_of(models.cbegin(), models.cend(),
                                        [](const DetectedModel& model) { return !model.diskPath; });
    if (!anyWithout)
        return models;

    QList<FolderCandidate> candidates;
    for (const FolderFinds& walked : folders) {
        const QDir root(paths::displayed(walked.folder));
        // The server names files as text: a name that is not UTF-8 is compared as it shows.
        for (const Found& found : walked.ggufFiles) {
            const QFileInfo file(paths::displayed(found.path));
            const QString relative = root.relativeFilePath(file.filePath());
            const QString stem = file.completeBaseName();
            const QString parent = file.dir().dirName();
            const QString grandparent = QFileInfo(file.path()).dir().dirName();
            FolderCandidate candidate{found.path, ModelFormat::gguf, found.size, {},
                                      {modelKey(stem), modelKey(parent)}, stem};
            candidate.exactNames = {relative, relative.left(relative.size() - file.suffix().size() - 1),
                                    grandparent + QLatin1Char('/') + parent + QLatin1Char('/') + stem,
                                    parent + QLatin1Char('/') + stem, file.fileName()};
            candidates.append(std::move(candidate));
        }
        for (const Found& found : walked.mlxFolders) {
            const QString shown = paths::displayed(found.path);
            const QString name = QFileInfo(shown).fileName();
            FolderCandidate candidate{found.path, ModelFormat::mlx, found.size, {}, {modelKey(name)}, name};
            candidate.exactNames = {root.relativeFilePath(shown), name};
            candidates.append(std::move(candidate));
        }
    }

    const CandidateIndex index(candidates);
    QSet<QString> taken;
    for (const DetectedModel& model : std::as_const(models)) {
        if (model.diskPath)
            taken.insert(paths::resolved(*model.diskPath));
    }
    // Of the candidates given, those whose place no model holds yet.
    const auto free = [&](const QList<qsizetype>& found) {
        QList<FolderCandidate*> result;
        for (const qsizetype candidate : found) {
            if (!taken.contains(index.resolvedPath(candidate)))
                result.append(&candidates[candidate]);
        }
        return result;
    };
    for (DetectedModel& model : models) {
        if (model.diskPath)
            continue;
        const QString identifier = model.name;
        QList<FolderCandidate*> matches = free(index.named(identifier));
        if (matches.isEmpty()) {
            // "publisher/name@variant": the key of the name, the variant a quantization.
            const QString base = identifier.section(QLatin1Char('@'), 0, 0);
            const QString variant = identifier.section(QLatin1Char('@'), 1);
            QSet<QString> keys{modelKey(base), modelKey(base.section(QLatin1Char('/'), -1))};
            // Embedding models are known by their file's key with this before it.
            const QLatin1String embedding("text-embedding-");
            for (const QString& key : QSet<QString>(keys)) {
                if (key.startsWith(embedding))
                    keys.insert(key.mid(embedding.size()));
            }
            keys.remove(QString());
            matches = free(index.withAnyKey(keys));
            const QString quantization =
                compact(variant.isEmpty() ? model.quantization.value_or(QString()) : variant);
            if (matches.size() > 1 && !quantization.isEmpty()) {
                matches.removeIf([&](const FolderCandidate* candidate) {
                    return !compact(candidate->ownName).contains(quantization);
                });
            }
        }
        if (matches.size() != 1)
            continue;
        const FolderCandidate& found = *matches.first();
        model.diskPath = found.path;
        if (!model.diskSize)
            model.diskSize = found.size;
        taken.insert(paths::resolved(found.path));
    }
    return models;
}

LMStudioModelStore::Place LMStudioModelStore::placeIn(const Places& places, const QString& path) {
    const auto found = places.constFind(path);
    if (found == places.constEnd())
        return {false, std::nullopt};
    return {true, *found};
}

LMStudioModelStore::LocationIndex LMStudioModelStore::readModelIndex(FolderWalkGate* gate) const {
    // The index and the model folders follow from their places alone: while too many walks of other
    // folders are held up, each keeps its last answer.
    return walkEachFolder<LocationIndex>(
               gate, {QFileInfo(indexFilePath()).path()},
               [store = *this](const QString&) { return store.readModelIndex(); },
               FolderWalkGate::WalkOptions::recallingLastAnswer())
        .constFirst()
        .value_or(LocationIndex{});
}

LMStudioModelStore::Places LMStudioModelStore::placeIndexed(const LocationIndex& index, FolderWalkGate* gate) const {
    // LM Studio keeps its models where the user chose: the places outside its model folders are looked at
    // together, under the folder they share.
    QStringList groups = modelFolders();
    QList<QStringList> pathsOfGroup(groups.size());
    QStringList elsewhere;
    for (const Location& location : index.indexed) {
        const auto group = std::find_if(groups.cbegin(), groups.cend(), [&](const QString& folder) {
            return paths::isSameOrInside(location.path, folder);
        });
        if (group != groups.cend())
            pathsOfGroup[group - groups.cbegin()].append(location.path);
        else
            elsewhere.append(location.path);
    }
    if (!elsewhere.isEmpty()) {
        QString shared = QFileInfo(elsewhere.first()).path();
        for (const QString& path : std::as_const(elsewhere)) {
            while (!paths::isSameOrInside(path, shared))
                shared = QFileInfo(shared).path();
        }
        groups.append(shared);
        pathsOfGroup.append(elsewhere);
    }
    for (qsizetype group = groups.size() - 1; group >= 0; --group) {
        if (pathsOfGroup.at(group).isEmpty()) {
            groups.removeAt(group);
            pathsOfGroup.removeAt(group);
        }
    }
    const QList<std::optional<Places>> looked =
        walkEachFolder<Places>(gate, groups, [groups, pathsOfGroup](const QString& folder) {
            Places places;
            for (const QString& path : pathsOfGroup.at(groups.indexOf(folder)))
                places.insert(path, placeOnDisk(path));
            return places;
        });
    Places places;
    for (const std::optional<Places>& group : looked) {
        if (group)
            places.insert(*group);
    }
    return places;
}

LMStudioModelStore::Walks LMStudioModelStore::walkModelFolders(FolderWalkGate* gate) const {
    Walks walks;
    const QList<std::optional<FolderFinds>> walked = walkEachFolder<FolderFinds>(
        gate, modelFolders(),
        [store = *this](const QString& folder) { return store.walkModelFolder(folder); },
        FolderWalkGate::WalkOptions::recallingLastAnswer());
    for (const std::optional<FolderFinds>& folder : walked) {
        if (folder)
            walks.folders.append(*folder);
        else
            walks.everyFolderAnswered = false;
    }
    return walks;
}

} // namespace tarnwell
