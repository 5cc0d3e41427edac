#include "adapters/MLXAdapter.h"

#include "adapters/BoundedReadFile.h"
#include "adapters/FolderEntries.h"
#include "adapters/TypedJsonReader.h"
#include "platform/Paths.h"
#include "platform/PlatformLayout.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace tarnwell {

namespace {

const QLatin1String repositoryPrefix("models--");

// The repository folder of a Hugging Face snapshot: <cache>/models--org--name/snapshots/<revision>.
std::optional<QString> snapshotRepository(const QString& folder) {
    const QFileInfo revision(folder);
    const QFileInfo snapshots(revision.path());
    if (snapshots.fileName() != QLatin1String("snapshots"))
        return std::nullopt;
    const QFileInfo repository(snapshots.path());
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
    const QString revision = QString::fromUtf8(*bytes).trimmed();
    if (revision.isEmpty())
        return std::nullopt;
    return revision;
}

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

QStringList MLXAdapter::defaultProcessHints() {
    return {QStringLiteral("mlx-lm"), QStringLiteral("mlx_lm"), QStringLiteral("mlx")};
}

MLXAdapter::MLXAdapter(const PlatformLayout& layout, QStringList processHints, int maxRecursionDepth,
                       int maxSafetensorsPerModel)
    : layout_(layout), processHints_(std::move(processHints)), maxRecursionDepth_(maxRecursionDepth),
      maxSafetensorsPerModel_(maxSafetensorsPerModel) {}

QStringList MLXAdapter::roots() const {
    const QString home = layout_.homeDirectory() + QLatin1Char('/');
    return {home + QStringLiteral(".cache/huggingface/hub"), home + QStringLiteral(".cache/mlx"),
            home + QStringLiteral(".mlx")};
}

AdapterResult MLXAdapter::detect(const QList<ProcessSample>& processes) const {
    const QList<ProcessSample> running = mlxProcesses(processes);
    const QStringList folders = modelFolders();
    // Without a server there is no telling which model a process holds, unless there is only one.
    const bool onlyModelIsLoaded = folders.size() == 1 && !running.isEmpty();
    AdapterResult result;
    for (const QString& folder : folders) {
        DetectedModel model = modelFromFolder(folder);
        if (onlyModelIsLoaded) {
            model.isLoaded = true;
            model.loadedByPID = running.first().id;
        }
        result.models.append(std::move(model));
    }
    return result;
}

QList<ProcessSample> MLXAdapter::mlxProcesses(const QList<ProcessSample>& processes) const {
    QList<ProcessSample> matching;
    for (const ProcessSample& process : processes) {
        const QString text = process.executablePath.toLower() + QLatin1Char(' ') + process.name.toLower();
        if (std::any_of(processHints_.begin(), processHints_.end(),
                        [&](const QString& hint) { return text.contains(hint); }))
            matching.append(process);
    }
    return matching;
}

QStringList MLXAdapter::modelFolders() const {
    QStringList kept;
    QSet<QString> seenPaths;
    // Revisions of one Hugging Face repository are one model; the slot of each repository kept.
    QHash<QString, qsizetype> slotByRepository;
    for (const QString& root : roots()) {
        for (const QString& folder : findModelFolders(root)) {
            // A folder reached twice, through a link or overlapping roots, counts once.
            const QString resolved = paths::resolved(folder);
            if (seenPaths.contains(resolved))
                continue;
            seenPaths.insert(resolved);
            const std::optional<QString> repository = snapshotRepository(resolved);
            if (!repository) {
                kept.append(folder);
                continue;
            }
            const auto slot = slotByRepository.constFind(*repository);
            if (slot == slotByRepository.constEnd()) {
                slotByRepository.insert(*repository, kept.size());
                kept.append(folder);
                continue;
            }
            // The revision "main" names stands for the repository.
            const std::optional<QString> main = mainRevision(*repository);
            if (main && QFileInfo(folder).fileName() == *main)
                kept[*slot] = folder;
        }
    }
    return kept;
}

QStringList MLXAdapter::findModelFolders(const QString& root) const {
    QStringList found;
    if (!QFileInfo(root).isDir())
        return found;
    struct Pending {
        QString folder;
        int depth;
    };
    QList<Pending> stack{{root, 0}};
    while (!stack.isEmpty()) {
        const Pending pending = stack.takeLast();
        if (isModelFolder(pending.folder)) {
            found.append(pending.folder);
            continue;
        }
        if (pending.depth >= maxRecursionDepth_)
            continue;
        for (const QFileInfo& entry : folders::visibleEntries(pending.folder)) {
            if (entry.isDir() && !folders::isPackage(entry))
                stack.append({entry.filePath(), pending.depth + 1});
        }
    }
    return found;
}

bool MLXAdapter::isModelFolder(const QString& folder) const {
    if (!QFileInfo::exists(folder + QStringLiteral("/config.json")) || safetensorsFiles(folder).isEmpty())
        return false;
    const std::optional<QJsonObject> config = readConfig(folder + QStringLiteral("/config.json"));
    return config && !config->isEmpty() && config->contains(QLatin1String("quantization"));
}

QString MLXAdapter::folderKey(const QString& folder) {
    const std::optional<QString> repository = snapshotRepository(folder);
    QString key = QFileInfo(repository.value_or(folder)).fileName();
    if (key.startsWith(repositoryPrefix))
        key = key.mid(repositoryPrefix.size()).replace(QStringLiteral("--"), QStringLiteral("/"));
    return key;
}

QString MLXAdapter::displayName(const QString& folder) {
    const std::optional<QString> repository = snapshotRepository(folder);
    QString name = QFileInfo(repository.value_or(folder)).fileName();
    return name.remove(repositoryPrefix).replace(QStringLiteral("--"), QStringLiteral("/"));
}

DetectedModel MLXAdapter::modelFromFolder(const QString& folder) const {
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

QStringList MLXAdapter::safetensorsFiles(const QString& folder) {
    QStringList files;
    for (const QFileInfo& entry : folders::visibleEntries(folder)) {
        if (entry.suffix().toLower() == QLatin1String("safetensors") && entry.isFile())
            files.append(entry.filePath());
    }
    return files;
}

std::optional<quint64> MLXAdapter::safetensorsSize(const QString& folder) const {
    const QStringList files = safetensorsFiles(folder).mid(0, std::max(0, maxSafetensorsPerModel_));
    std::optional<quint64> total;
    for (const QString& file : files) {
        // QFileInfo follows links: the size is the blob's, not the link's few bytes.
        const QFileInfo info(file);
        if (info.exists())
            total = total.value_or(0) + quint64(info.size());
    }
    return total;
}

std::optional<QJsonObject> MLXAdapter::readConfig(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && info.size() > maxConfigBytes)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readSmallFile(path, maxConfigBytes);
    if (!bytes)
        return std::nullopt;
    return topLevelJsonObject(*bytes);
}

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
    if (!bits)
        bits = configInt(quantization);
    if (!bits)
        return std::nullopt;
    return QString::number(*bits) + QStringLiteral("-bit");
}

std::optional<qint64> MLXAdapter::configInt(const QJsonValue& value) {
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return std::nullopt;
        return value.toInteger(qint64(number));
    }
    if (value.isString()) {
        const QString text = value.toString();
        if (!isDecimalInteger(text))
            return std::nullopt;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return number;
    }
    return std::nullopt;
}

} // namespace tarnwell
