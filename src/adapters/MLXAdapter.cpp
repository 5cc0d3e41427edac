/*
 * Turns the model folders under the cache roots into detection records. detect() hands the roots
 * to walkEachFolder(), whose callback finds folders with foundFolders() and reads each with
 * modelFromFolder(). The answers are then joined into two parallel lists, so an index from
 * keptFolders() is valid in both. Only after that join can repeats be dropped and the loaded flag
 * be decided, since both depend on all roots together. The walk and the size sum share the listing
 * cache when one was given.
 */
#include "adapters/MLXAdapter.h"

#include "adapters/BoundedReadFile.h"
#include "adapters/FolderEntries.h"
#include "adapters/FolderListing.h"
#include "adapters/TypedJsonReader.h"
#include "adapters/WalkCaches.h"
#include "detection/FolderWalkGate.h"
#include "platform/Paths.h"
#include "platform/PlatformLayout.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwell {

namespace {

const QLatin1String repositoryPrefix("models--");

// The repository folder of a Hugging Face snapshot: <cache>/models--org--name/snapshots/<revision>.
std::optional<QString> snapshotRepository(const QString& folder) {
    // QFileInfo takes these paths apart as text, so the folder need not exist. For
    // /c/models--org--name/snapshots/ab12 the first path() gives the snapshots folder and the
    // second the repository. A trailing slash would shift the levels by one and the folder would
    // not be recognised.
    const QFileInfo revision(folder);
    const QFileInfo snapshots(revision.path());
    if (snapshots.fileName() != QLatin1String("snapshots"))
        return std::nullopt;
    const QFileInfo repository(snapshots.path());
    // The bare prefix with no name behind it is refused, as it would leave an empty key.
    if (!repository.fileName().startsWith(repositoryPrefix) || repository.fileName() == repositoryPrefix)
        return std::nullopt;
    return repository.filePath();
}

// The revision a repository's "main" reference names; nothing without a readable one.
std::optional<QString> mainRevision(const QString& repository) {
    // A revision is 40 hexadecimal digits; anything much longer is not a reference.
    const std::optional<QByteArray> bytes = readSmallFile(repository + QStringLiteral("/refs/main"), 1024);
    if (!bytes)
        return std::nullopt;
    // A line break at the end of the file would keep the text from ever equalling a folder name in
    // keptFolders().
    const QString revision = QString::fromUtf8(*bytes).trimmed();
    if (revision.isEmpty())
        return std::nullopt;
    return revision;
}

// Accepts an optional sign and at least one ASCII digit, nothing else: "+7" and "-12" pass, while
// "", "-", " 7" and "7.0" do not. The range is not checked here; configInt() does that when it
// converts.
bool isDecimalInteger(const QString& text) {
    qsizetype start = 0;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')))
        start = 1;
    if (text.size() <= start)
        return false;
    return std::all_of(text.begin() + start, text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

// mlxProcesses() compares hints as they stand with lower-cased text, so a hint holding a capital
// letter would never match.
QStringList MLXAdapter::defaultProcessHints() {
    return {QStringLiteral("mlx-lm"), QStringLiteral("mlx_lm"), QStringLiteral("mlx")};
}

MLXAdapter::MLXAdapter(const PlatformLayout& layout, QStringList processHints, int maxRecursionDepth,
                       int maxSafetensorsPerModel, std::shared_ptr<WalkCaches> caches,
                       std::shared_ptr<FolderWalkGate> gate)
    : layout_(layout), processHints_(std::move(processHints)), maxRecursionDepth_(maxRecursionDepth),
      maxSafetensorsPerModel_(maxSafetensorsPerModel), caches_(std::move(caches)), gate_(std::move(gate)) {}

// The order matters to modelFolders(): a folder reachable from two roots is reported under the
// path of the earlier one, because keptFolders() keeps the first.
QStringList MLXAdapter::roots() const {
    const QString home = layout_.homeDirectory() + QLatin1Char('/');
    return {home + QStringLiteral(".cache/huggingface/hub"), home + QStringLiteral(".cache/mlx"),
            home + QStringLiteral(".mlx")};
}

AdapterResult MLXAdapter::detect(const QList<ProcessSample>& processes) const {
    const QList<ProcessSample> running = mlxProcesses(processes);
    // Each cache on its own, its models read with its walk: a cache that does not answer leaves out
    // its own models only, and one whose walk cannot start for want of a thread keeps its last answer.
    using Found = QList<std::pair<FoundFolder, DetectedModel>>;
    // The callback holds a copy of the adapter instead of a pointer to it, so it does not depend
    // on how long this object lives. The copied layout_ is still a reference to the caller's
    // layout.
    const QList<std::optional<Found>> perRoot = walkEachFolder<Found>(
        gate_.get(), roots(),
        [adapter = *this](const QString& root) {
            Found found;
            for (FoundFolder& folder : adapter.foundFolders(root)) {
                DetectedModel model = adapter.modelFromFolder(folder.folder);
                found.append({std::move(folder), std::move(model)});
            }
            return found;
        },
        FolderWalkGate::WalkOptions::recallingLastAnswer());
    QList<FoundFolder> folders;
    QList<DetectedModel> models;
    bool everyRootAnswered = true;
    for (const std::optional<Found>& root : perRoot) {
        // A root without an answer is an empty optional, a root without models an empty list. Only
        // the former rules out the loaded flag below.
        everyRootAnswered = everyRootAnswered && root.has_value();
        for (const auto& [folder, model] : root.value_or(Found())) {
            folders.append(folder);
            models.append(model);
        }
    }
    // Repeats are dropped after the join because two roots can lead to the same folder. This step
    // may read "main" references from disk, and does so outside the callback above.
    const QList<qsizetype> kept = keptFolders(folders);
    // Without a server there is no telling which model a process holds, unless there is only one; with a
    // cache that did not answer, there is no telling that.
    const bool onlyModelIsLoaded = everyRootAnswered && kept.size() == 1 && !running.isEmpty();
    AdapterResult result;
    for (const qsizetype index : kept) {
        DetectedModel model = models.at(index);
        if (onlyModelIsLoaded) {
            model.isLoaded = true;
            // The first matching process in sample order is credited: with processes 310 and 422
            // both matching, the model gets 310. The list cannot be empty here, since
            // onlyModelIsLoaded requires a running process.
            model.loadedByPID = running.first().id;
        }
        result.models.append(std::move(model));
    }
    return result;
}

QList<ProcessSample> MLXAdapter::mlxProcesses(const QList<ProcessSample>& processes) const {
    QList<ProcessSample> matching;
    for (const ProcessSample& process : processes) {
        // The blank keeps a hint from matching across the seam: "/opt/ml" and "x" become "/opt/ml
        // x", which does not contain "mlx".
        const QString text = process.executablePath.toLower() + QLatin1Char(' ') + process.name.toLower();
        if (std::any_of(processHints_.begin(), processHints_.end(),
                        [&](const QString& hint) { return text.contains(hint); }))
            matching.append(process);
    }
    return matching;
}

// Chooses folders by the same two helpers as detect(), but walks the roots one after another in
// the calling thread and without the gate.
QStringList MLXAdapter::modelFolders() const {
    QList<FoundFolder> found;
    for (const QString& root : roots())
        found += foundFolders(root);
    QStringList folders;
    for (const qsizetype index : keptFolders(found))
        folders.append(found.at(index).folder);
    return folders;
}

// Each folder keeps the path it was reached by, which is the one reported and read later. The
// resolved path serves to spot repeats and the repository, so a snapshot reached through a link
// elsewhere still counts as a revision of its repository.
QList<MLXAdapter::FoundFolder> MLXAdapter::foundFolders(const QString& root) const {
    QList<FoundFolder> found;
    for (const QString& folder : findModelFolders(root)) {
        const QString resolved = paths::resolved(folder);
        found.append({folder, resolved, snapshotRepository(resolved)});
    }
    return found;
}

// The result holds indexes into `found`, not always ascending. A later revision takes over the
// slot of the earlier one, so the model keeps its place. With found = [A rev1, B, A rev2] and A's
// "main" naming rev2, kept grows to [0, 1] and ends as [2, 1].
QList<qsizetype> MLXAdapter::keptFolders(const QList<FoundFolder>& found) {
    QList<qsizetype> kept;
    QSet<QString> seenPaths;
    // Revisions of one Hugging Face repository are one model; the slot of each repository kept.
    QHash<QString, qsizetype> slotByRepository;
    for (qsizetype index = 0; index < found.size(); ++index) {
        const FoundFolder& folder = found.at(index);
        // A folder reached twice, through a link or overlapping roots, counts once.
        if (seenPaths.contains(folder.resolved))
            continue;
        seenPaths.insert(folder.resolved);
        if (!folder.repository) {
            kept.append(index);
            continue;
        }
        const auto slot = slotByRepository.constFind(*folder.repository);
        // The first revision is kept without a look at the reference; only a second one makes a
        // choice necessary.
        if (slot == slotByRepository.constEnd()) {
            slotByRepository.insert(*folder.repository, kept.size());
            kept.append(index);
            continue;
        }
        // The revision "main" names stands for the repository (a small file beside the revisions, in
        // a cache that has just answered).
        const std::optional<QString> main = mainRevision(*folder.repository);
        // When the reference is unreadable or names a revision that was not found, the first one
        // stays.
        if (main && QFileInfo(folder.folder).fileName() == *main)
            kept[*slot] = index;
    }
    return kept;
}

// An explicit stack replaces recursion. The newest entry is taken first: of subfolders a and b,
// listed in that order, b and all below it are visited before a. A root that is missing or cannot
// be opened gives an empty list, not an error.
QStringList MLXAdapter::findModelFolders(const QString& root) const {
    QStringList found;
    if (!QFileInfo(root).isDir())
        return found;
    std::optional<folders::WalkFolder> start = folders::WalkFolder::openRoot(root);
    if (!start)
        return found;
    folders::ListingCache* cache = caches_ ? &caches_->listings : nullptr;
    struct Pending {
        folders::WalkFolder folder;
        QString path;
        int depth;
    };
    std::vector<Pending> stack;
    stack.push_back({std::move(*start), root, 0});
    while (!stack.empty()) {
        // Moved out before the pop, because the pushes further down may reallocate the stack and
        // leave a reference into it dangling.
        Pending pending = std::move(stack.back());
        stack.pop_back();
        // A folder that cannot be listed is passed over and the walk goes on. The selection has to
        // include "config.json" and the weight files, as isModelFolder() looks for both in this
        // listing.
        const std::shared_ptr<const folders::Listing> entries = pending.folder.entries(cache, folders::EntrySelection::ggufAndMLX);
        if (!entries)
            continue;
        // A model folder ends its branch: nothing below it is searched.
        if (isModelFolder(pending.folder, *entries, pending.path)) {
            found.append(pending.path);
            continue;
        }
        // The root has depth 0, and a folder at the bound is still tested as a model but not
        // descended into. With the default of 6, a model six levels below the root is found and
        // one seven levels below is not.
        if (pending.depth >= maxRecursionDepth_)
            continue;
        for (const folders::Listing::Entry entry : *entries) {
            // Hidden entries are skipped at every level, but the root itself is never tested,
            // which is why roots such as ~/.mlx work.
            if (entry.isHidden())
                continue;
            // A path is made only for an entry the walk takes further.
            const auto path = [&] { return pending.path + QLatin1Char('/') + paths::fromNativeBytes(entry.name); };
            if (entry.kind == folders::EntryKind::folder && !folders::isPackageName(entry.name)) {
                if (std::optional<folders::WalkFolder> subfolder = pending.folder.subfolder(entry.cName()))
                    stack.push_back({std::move(*subfolder), path(), pending.depth + 1});
            } else if (entry.kind == folders::EntryKind::link) {
                // A link to a folder counts as the folder; the depth bound ends a loop of links.
                const std::optional<struct stat> target = pending.folder.statEntry(entry.cName(), true);
                if (!target || !S_ISDIR(target->st_mode))
                    continue;
                // The linked folder is opened by the link's own path, and that path is what gets
                // recorded. The same place may thus appear twice in this list; keptFolders()
                // removes such repeats by their resolved paths.
                const QString linkPath = path();
                if (std::optional<folders::WalkFolder> linked = folders::WalkFolder::openRoot(linkPath))
                    stack.push_back({std::move(*linked), linkPath, pending.depth + 1});
            }
        }
    }
    return found;
}

QList<QByteArray> MLXAdapter::weightFileNames(folders::WalkFolder& folder, const folders::Listing& entries) {
    QList<QByteArray> names;
    for (const folders::Listing::Entry entry : entries) {
        if (entry.isHidden() || !folders::hasExtension(entry.name, "safetensors"))
            continue;
        if (entry.kind == folders::EntryKind::link) {
            // The Hugging Face cache links its snapshots' files into a blob store.
            const std::optional<struct stat> target = folder.statEntry(entry.cName(), true);
            // A link that leads nowhere or to something other than a regular file is no weight
            // file.
            if (!target || !S_ISREG(target->st_mode))
                continue;
        } else if (entry.kind != folders::EntryKind::file) {
            continue;
        }
        // Copied out of the listing, so the names stay valid once the listing is released.
        names.append(entry.name.toByteArray());
    }
    return names;
}

bool MLXAdapter::isModelFolder(folders::WalkFolder& folder, const folders::Listing& entries,
                               const QString& path) const {
    // The checks run from cheap to costly: names in the listing, then a look through the links,
    // and only then opening and parsing the configuration. Most folders of a cache need not have a
    // file read this way.
    const bool hasConfig = std::any_of(entries.begin(), entries.end(), [](const folders::Listing::Entry& entry) {
        return entry.name == QByteArrayView("config.json");
    });
    if (!hasConfig || weightFileNames(folder, entries).isEmpty())
        return false;
    const std::optional<QJsonObject> config = readConfig(path + QStringLiteral("/config.json"));
    // Only the presence of the key counts. A folder with "quantization": null is still a model,
    // but gets no quantization label.
    return config && !config->isEmpty() && config->contains(QLatin1String("quantization"));
}

// Outside the snapshot layout the folder's own name is the key. Within it, every "--" after the
// prefix becomes "/": models--org--name gives "org/name", and models--org--a--b gives "org/a/b".
QString MLXAdapter::folderKey(const QString& folder) {
    const std::optional<QString> repository = snapshotRepository(folder);
    QString key = QFileInfo(repository.value_or(folder)).fileName();
    if (key.startsWith(repositoryPrefix))
        key = key.mid(repositoryPrefix.size()).replace(QStringLiteral("--"), QStringLiteral("/"));
    return key;
}

// Unlike folderKey(), this passes the name through paths::displayed() first, so the text shown may
// differ from the one in the id.
QString MLXAdapter::displayName(const QString& folder) {
    const std::optional<QString> repository = snapshotRepository(folder);
    QString name = paths::displayed(QFileInfo(repository.value_or(folder)).fileName());
    return name.remove(repositoryPrefix).replace(QStringLiteral("--"), QStringLiteral("/"));
}

DetectedModel MLXAdapter::modelFromFolder(const QString& folder) const {
    // The configuration is read again, as the walk hands on paths only. If it has become
    // unreadable since, the model is still reported, without quantization, architecture or context
    // length.
    const QJsonObject config = readConfig(folder + QStringLiteral("/config.json")).value_or(QJsonObject());
    DetectedModel model;
    model.id = QStringLiteral("mlx/") + folderKey(folder);
    model.name = displayName(folder);
    model.runtime = Runtime::mlx;
    model.format = ModelFormat::mlx;
    model.quantization = quantizationLabel(config);
    model.architecture = architectureName(config);
    model.contextLength = configInt(config.value(QLatin1String("max_position_embeddings")));
    model.diskPath = folder;
    model.diskSize = safetensorsSize(folder);
    return model;
}

// Lists the folder afresh, without the listing cache, and applies no limit on the number of files,
// unlike safetensorsSize().
QStringList MLXAdapter::safetensorsFiles(const QString& folder) {
    QStringList files;
    std::optional<folders::WalkFolder> open = folders::WalkFolder::openRoot(folder);
    const std::shared_ptr<const folders::Listing> entries = open ? open->entries(nullptr, folders::EntrySelection::all) : nullptr;
    if (!entries)
        return files;
    for (const QByteArray& name : weightFileNames(*open, *entries))
        files.append(folder + QLatin1Char('/') + paths::fromNativeBytes(name));
    return files;
}

std::optional<quint64> MLXAdapter::safetensorsSize(const QString& folder) const {
    std::optional<folders::WalkFolder> open = folders::WalkFolder::openRoot(folder);
    const std::shared_ptr<const folders::Listing> entries =
        open ? open->entries(caches_ ? &caches_->listings : nullptr, folders::EntrySelection::ggufAndMLX) : nullptr;
    if (!entries)
        return std::nullopt;
    // mid() takes a length of -1 as "to the end", so a negative limit is raised to 0, which yields
    // no size. With 70 files and a limit of 64, the last six are not counted.
    const QList<QByteArray> names = weightFileNames(*open, *entries).mid(0, std::max(0, maxSafetensorsPerModel_));
    // Stays empty until one size is read, which tells an unknown size from a real total of 0
    // bytes. A file whose status cannot be read is left out of the sum.
    std::optional<quint64> total;
    for (const QByteArray& name : names) {
        // Through the link: the size is the blob's, not the link's few bytes.
        if (const std::optional<struct stat> status = open->statEntry(name.constData(), true))
            total = total.value_or(0) + quint64(status->st_size);
    }
    return total;
}

std::optional<QJsonObject> MLXAdapter::readConfig(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && info.size() > maxConfigBytes)
        return std::nullopt;
    // The limit is passed again because the file may change between the size check and the read.
    const std::optional<QByteArray> bytes = readSmallFile(path, maxConfigBytes);
    if (!bytes)
        return std::nullopt;
    return topLevelJsonObject(*bytes);
}

// "model_type" wins when it is a non-empty string; otherwise only the first entry of
// "architectures" is considered. {"model_type": "", "architectures": ["LlamaForCausalLM"]} gives
// "LlamaForCausalLM".
std::optional<QString> MLXAdapter::architectureName(const QJsonObject& config) {
    const QJsonValue modelType = config.value(QLatin1String("model_type"));
    if (modelType.isString() && !modelType.toString().isEmpty())
        return modelType.toString();
    const QJsonValue architectures = config.value(QLatin1String("architectures"));
    if (architectures.isArray() && !architectures.toArray().isEmpty()) {
        const QJsonValue first = architectures.toArray().at(0);
        if (first.isString() && !first.toString().isEmpty())
            return first.toString();
    }
    return std::nullopt;
}

std::optional<QString> MLXAdapter::quantizationLabel(const QJsonObject& config) {
    const QJsonValue quantization = config.value(QLatin1String("quantization"));
    std::optional<qint64> bits;
    if (quantization.isObject())
        bits = configInt(quantization.toObject().value(QLatin1String("bits")));
    // Covers a bare number or text in place of an object. For an object without usable bits,
    // configInt() returns nothing again and there is no label.
    if (!bits)
        bits = configInt(quantization);
    if (!bits)
        return std::nullopt;
    return QString::number(*bits) + QStringLiteral("-bit");
}

std::optional<qint64> MLXAdapter::configInt(const QJsonValue& value) {
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        // The bounds are -2^63 and 2^63, both exact as doubles. The upper one is excluded because
        // it is one more than qint64 can hold, and converting a double outside the range is
        // undefined.
        if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return std::nullopt;
        // toInteger() gives back an integral value exactly, even above 2^53 where a double loses
        // digits. The truncated double is the fallback for a fraction: 8192.7 gives 8192.
        return value.toInteger(qint64(number));
    }
    if (value.isString()) {
        const QString text = value.toString();
        // Checked first because toLongLong() would also accept surrounding blanks.
        if (!isDecimalInteger(text))
            return std::nullopt;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        // Text made of digits alone can still overflow: "9223372036854775808" gives nothing.
        if (!ok)
            return std::nullopt;
        return number;
    }
    return std::nullopt;
}

} // namespace tarnwell
