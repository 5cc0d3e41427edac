#include "adapters/OllamaAdapter.h"

#include "adapters/AdapterRecords.h"
#include "adapters/BoundedReadFile.h"
#include "adapters/FolderEntries.h"
#include "adapters/NumberText.h"
#include "adapters/TypedJsonReader.h"
#include "platform/LoopbackHttp.h"
#include "platform/Paths.h"
#include "platform/PlatformLayout.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace tarnwell {

namespace {

struct ModelDetails {
    std::optional<QString> family;
    std::optional<QString> parameterSize;
    std::optional<QString> quantizationLevel;
};

std::optional<ModelDetails> readDetails(TypedJsonReader& reader, const QJsonObject& entry) {
    const std::optional<QJsonObject> details = reader.optionalObject(entry, QLatin1String("details"));
    if (!details)
        return std::nullopt;
    ModelDetails result;
    result.family = reader.optionalString(*details, QLatin1String("family"));
    result.parameterSize = reader.optionalString(*details, QLatin1String("parameter_size"));
    result.quantizationLevel = reader.optionalString(*details, QLatin1String("quantization_level"));
    reader.optionalString(*details, QLatin1String("format"));
    return result;
}

DetectedModel baseModel(const QString& name) {
    DetectedModel model;
    model.id = QStringLiteral("ollama/") + name;
    model.name = name;
    model.runtime = Runtime::ollama;
    model.format = ModelFormat::gguf;
    return model;
}

void applyDetails(DetectedModel& model, const std::optional<ModelDetails>& details) {
    if (!details)
        return;
    model.quantization = details->quantizationLevel;
    model.parameterCount = OllamaAdapter::parseParameterCount(details->parameterSize);
    model.architecture = details->family;
}

bool isHexDigits(QStringView text, qsizetype count) {
    return text.size() == count && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                      (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                      (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
           });
}

const QLatin1String sha256Prefix("sha256:");

// A digest as Ollama writes it: "sha256:" and 64 hexadecimal digits, or, with `prefixOptional`, the
// digits alone.
bool isDigest(const QString& text, bool prefixOptional) {
    if (text.startsWith(sha256Prefix))
        return isHexDigits(QStringView(text).mid(sha256Prefix.size()), 64);
    return prefixOptional && isHexDigits(text, 64);
}

// One plain path component of a model name: letters, digits, "_", ".", ":" and "-", not beginning
// with a dot (so neither "." nor ".." nor anything hidden), no separators.
bool isNameComponent(const QString& text) {
    if (text.isEmpty() || text.size() > 255 || text.front() == QLatin1Char('.') ||
        text.front() == QLatin1Char('-') || text.front() == QLatin1Char(':'))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
               c == QLatin1Char('.') || c == QLatin1Char(':') || c == QLatin1Char('-');
    });
}

// The path, made absolute, when it is a regular file directly inside the blobs folder.
std::optional<QString> existingBlob(const QString& blobs, const QString& fileName) {
    const QString path = paths::standardized(blobs + QLatin1Char('/') + fileName);
    if (QFileInfo(path).path() != paths::standardized(blobs) || !folders::isRegularFile(QFileInfo(path)))
        return std::nullopt;
    return path;
}

} // namespace

QUrl OllamaAdapter::defaultBaseURL() {
    return QUrl(QStringLiteral("http://127.0.0.1:11434"));
}

QString OllamaAdapter::defaultBundleID() {
    return QStringLiteral("ai.ollama");
}

OllamaAdapter::OllamaAdapter(LoopbackHttpClient& http, const PlatformLayout& layout,
                             QProcessEnvironment environment, std::optional<QUrl> baseURL,
                             std::chrono::milliseconds requestTimeout, QString ollamaBundleID)
    : http_(http), layout_(layout), environment_(std::move(environment)), baseURL_(std::move(baseURL)),
      requestTimeout_(requestTimeout), ollamaBundleID_(std::move(ollamaBundleID)) {}

AdapterResult OllamaAdapter::detect(const QList<ProcessSample>& processes) const {
    const std::optional<ProcessSample> process = ollamaProcess(processes);
    // One request after the other, never both at once.
    const std::optional<QList<DetectedModel>> running = fetchRunningModels();
    const std::optional<QList<DetectedModel>> installed = fetchInstalledModels();
    if (!running && !installed)
        return modelsFromManifests(process);
    AdapterResult result;
    result.models =
        mergeModels(running.value_or(QList<DetectedModel>{}), installed.value_or(QList<DetectedModel>{}));
    result.apps.append(makeApp(result.models, true, process));
    return result;
}

std::optional<ProcessSample> OllamaAdapter::ollamaProcess(const QList<ProcessSample>& processes) {
    const QLatin1String ollama("ollama");
    for (const ProcessSample& process : processes) {
        if (process.executablePath.contains(ollama, Qt::CaseInsensitive) ||
            process.name.contains(ollama, Qt::CaseInsensitive))
            return process;
    }
    return std::nullopt;
}

std::optional<QByteArray> OllamaAdapter::fetchJSON(const QString& path) const {
    if (!baseURL_)
        return std::nullopt;
    const QUrl url = baseURL_->resolved(QUrl(path));
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = requestTimeout_;
    const std::optional<HttpResponse> response = http_.send(request);
    if (!response || response->status != 200)
        return std::nullopt;
    return response->body;
}

std::optional<QList<DetectedModel>> OllamaAdapter::fetchRunningModels() const {
    const std::optional<QByteArray> body = fetchJSON(QStringLiteral("/api/ps"));
    const std::optional<QJsonObject> object = body ? topLevelJsonObject(*body) : std::nullopt;
    if (!object)
        return std::nullopt;
    TypedJsonReader reader;
    QList<DetectedModel> models;
    for (const QJsonObject& entry : reader.requiredObjects(*object, QLatin1String("models"))) {
        DetectedModel model = baseModel(reader.requiredString(entry, QLatin1String("name")));
        reader.optionalString(entry, QLatin1String("model"));
        reader.optionalString(entry, QLatin1String("digest"));
        model.loadedSizeBytes = reader.optionalUnsigned(entry, QLatin1String("size"));
        model.vramBytes = reader.optionalUnsigned(entry, QLatin1String("size_vram"));
        const std::optional<QString> expiresAt = reader.optionalString(entry, QLatin1String("expires_at"));
        if (expiresAt && !expiresAt->isEmpty())
            model.keepAliveExpiresAt = parseInternetDateTime(*expiresAt);
        applyDetails(model, readDetails(reader, entry));
        model.isLoaded = true;
        models.append(std::move(model));
    }
    if (!reader.ok())
        return std::nullopt;
    return models;
}

std::optional<QList<DetectedModel>> OllamaAdapter::fetchInstalledModels() const {
    const std::optional<QByteArray> body = fetchJSON(QStringLiteral("/api/tags"));
    const std::optional<QJsonObject> object = body ? topLevelJsonObject(*body) : std::nullopt;
    if (!object)
        return std::nullopt;
    TypedJsonReader reader;
    QList<DetectedModel> models;
    QList<std::optional<QString>> digests;
    for (const QJsonObject& entry : reader.requiredObjects(*object, QLatin1String("models"))) {
        DetectedModel model = baseModel(reader.requiredString(entry, QLatin1String("name")));
        model.diskSize = reader.optionalUnsigned(entry, QLatin1String("size"));
        digests.append(reader.optionalString(entry, QLatin1String("digest")));
        reader.optionalString(entry, QLatin1String("modified_at"));
        applyDetails(model, readDetails(reader, entry));
        models.append(std::move(model));
    }
    if (!reader.ok())
        return std::nullopt;
    // Paths only once the body is known to be good: forming them may read manifests.
    for (qsizetype i = 0; i < models.size(); ++i)
        models[i].diskPath = blobPath(models[i].name, digests[i]);
    return models;
}

QList<DetectedModel> OllamaAdapter::mergeModels(const QList<DetectedModel>& running,
                                                const QList<DetectedModel>& installed) {
    QHash<QString, const DetectedModel*> installedByID;
    for (const DetectedModel& model : installed)
        installedByID.insert(model.id, &model);
    QList<DetectedModel> merged;
    QSet<QString> listed;
    for (DetectedModel model : running) {
        if (const DetectedModel* onDisk = installedByID.value(model.id)) {
            model.diskPath = onDisk->diskPath;
            model.diskSize = onDisk->diskSize;
        }
        listed.insert(model.id);
        merged.append(std::move(model));
    }
    for (const DetectedModel& model : installed) {
        if (listed.contains(model.id))
            continue;
        listed.insert(model.id);
        merged.append(model);
    }
    return merged;
}

DetectedApp OllamaAdapter::makeApp(const QList<DetectedModel>& models, bool answered,
                                   const std::optional<ProcessSample>& process) const {
    return runtimeApp(ollamaBundleID_, QStringLiteral("Ollama"), Runtime::ollama,
                      answered || process.has_value(), process, models);
}

QString OllamaAdapter::modelsFolder() const {
    const QString configured = environment_.value(QStringLiteral("OLLAMA_MODELS"));
    if (!configured.isEmpty())
        return configured;
    return layout_.homeDirectory() + QStringLiteral("/.ollama/models");
}

AdapterResult OllamaAdapter::modelsFromManifests(const std::optional<ProcessSample>& process) const {
    const QString manifests = modelsFolder() + QStringLiteral("/manifests");
    AdapterResult result;
    // Depth first, each folder's entries in name order; links are never followed, so the walk ends.
    QList<QFileInfo> pending{QFileInfo(manifests)};
    bool atRoot = true;
    while (!pending.isEmpty()) {
        const QFileInfo entry = pending.takeLast();
        if (atRoot || (!entry.isSymLink() && entry.isDir())) {
            const QList<QFileInfo> children = folders::visibleEntries(entry.filePath());
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                pending.append(*child);
            atRoot = false;
        } else if (folders::isRegularFile(entry)) {
            if (const std::optional<QString> name = manifestModelName(entry.filePath(), manifests))
                result.models.append(baseModel(*name));
        }
    }
    if (result.models.isEmpty() && !process)
        return AdapterResult::empty();
    result.apps.append(makeApp(result.models, false, process));
    return result;
}

std::optional<QString> OllamaAdapter::manifestModelName(const QString& file, const QString& base) {
    const QStringList fileParts = paths::standardized(file).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList baseParts = paths::standardized(base).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (fileParts.size() < baseParts.size() + 2)
        return std::nullopt;
    return fileParts.at(fileParts.size() - 2) + QLatin1Char(':') + fileParts.last();
}

std::optional<qint64> OllamaAdapter::parseParameterCount(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    qsizetype begin = 0;
    qsizetype end = text->size();
    const auto isBlank = [&](qsizetype i) {
        return text->at(i) == QLatin1Char(' ') || text->at(i) == QLatin1Char('\t');
    };
    while (begin < end && isBlank(begin))
        ++begin;
    while (end > begin && isBlank(end - 1))
        --end;
    QString number = text->mid(begin, end - begin).toUpper();
    if (number.isEmpty())
        return std::nullopt;

    double multiplier = 1;
    const QChar unit = number.back();
    if (unit == QLatin1Char('B'))
        multiplier = 1e9;
    else if (unit == QLatin1Char('M'))
        multiplier = 1e6;
    else if (unit == QLatin1Char('K'))
        multiplier = 1e3;
    if (multiplier != 1)
        number.chop(1);

    const std::optional<double> value = parseDecimalNumber(number);
    if (!value)
        return std::nullopt;
    // A product that is not finite or leaves the signed 64-bit range has no count.
    return roundedToInt64(*value * multiplier);
}

std::optional<QDateTime> OllamaAdapter::parseInternetDateTime(const QString& text) {
    // One per thread: adapters run on several worker threads at once. "\z", not "$", which would also
    // match before a final line break.
    thread_local const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))\z)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto field = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(field(1), field(2), field(3));
    // Milliseconds are as fine as the records keep; further digits are dropped.
    const QString fraction = match.captured(7);
    const int milliseconds = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(field(4), field(5), field(6), milliseconds);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.captured(8).isEmpty()) {
        const int hours = field(10);
        const int minutes = field(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (match.capturedView(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offsetSeconds);
}

std::optional<QString> OllamaAdapter::blobPath(const QString& modelName,
                                               const std::optional<QString>& digest) const {
    // The digest comes from whoever answers on the port: only Ollama's own form may become a path.
    if (!digest || !isDigest(*digest, true))
        return std::nullopt;
    const QString blobs = modelsFolder() + QStringLiteral("/blobs");
    QString fileName = *digest;
    fileName.replace(QLatin1Char(':'), QLatin1Char('-'));
    if (const std::optional<QString> blob = existingBlob(blobs, fileName))
        return blob;
    // "/api/tags" sends the manifest's digest, which names no blob; the manifest names the weights.
    return weightsBlobFromManifest(modelName);
}

std::optional<QString> OllamaAdapter::manifestPath(const QString& modelName) const {
    // [host/][namespace/]model[:tag], with Ollama's defaults for the parts left out.
    QStringList parts = modelName.split(QLatin1Char('/'));
    const QString last = parts.takeLast();
    const qsizetype colon = last.lastIndexOf(QLatin1Char(':'));
    const QString model = colon < 0 ? last : last.left(colon);
    const QString tag = colon < 0 ? QStringLiteral("latest") : last.mid(colon + 1);
    if (parts.size() > 2)
        return std::nullopt;
    const QString host = parts.size() == 2 ? parts.at(0) : QStringLiteral("registry.ollama.ai");
    const QString space = parts.isEmpty() ? QStringLiteral("library") : parts.last();

    for (const QString& part : {host, space, model, tag}) {
        if (!isNameComponent(part))
            return std::nullopt;
    }
    const QString manifests = modelsFolder() + QStringLiteral("/manifests");
    const QString path = paths::standardized(manifests + QLatin1Char('/') + host + QLatin1Char('/') + space +
                                             QLatin1Char('/') + model + QLatin1Char('/') + tag);
    if (!paths::isStrictlyInside(path, manifests))
        return std::nullopt;
    return path;
}

std::optional<QString> OllamaAdapter::weightsBlobFromManifest(const QString& modelName) const {
    const std::optional<QString> path = manifestPath(modelName);
    if (!path)
        return std::nullopt;
    // Manifests are a few hundred bytes; anything past this is not one.
    constexpr qint64 maxManifestBytes = 1024 * 1024;
    if (!folders::isRegularFile(QFileInfo(*path)))
        return std::nullopt;
    const std::optional<QByteArray> bytes = readSmallFile(*path, maxManifestBytes);
    if (!bytes)
        return std::nullopt;
    const std::optional<QJsonObject> manifest = topLevelJsonObject(*bytes);
    if (!manifest)
        return std::nullopt;
    const QJsonArray layers = manifest->value(QLatin1String("layers")).toArray();
    for (const QJsonValue layer : layers) {
        const QJsonObject object = layer.toObject();
        if (object.value(QLatin1String("mediaType")).toString() !=
            QLatin1String("application/vnd.ollama.image.model"))
            continue;
        const QString digest = object.value(QLatin1String("digest")).toString();
        if (!isDigest(digest, false))
            return std::nullopt;
        return existingBlob(modelsFolder() + QStringLiteral("/blobs"),
                            QStringLiteral("sha256-") + digest.mid(sha256Prefix.size()));
    }
    return std::nullopt;
}

} // namespace tarnwell
