#include "adapters/OllamaAdapter.h"

#include "adapters/AdapterRecords.h"
#include "adapters/BoundedReadFile.h"
#include "adapters/FolderEntries.h"
#include "adapters/FolderListing.h"
#include "adapters/NumberText.h"
#include "adapters/OllamaServerFacts.h"
#include "adapters/TypedJsonReader.h"
#include "platform/LoopbackHttp.h"
#include "platform/Paths.h"
#include "platform/PlatformLayout.h"
#include "platform/linux/RegularFileRead.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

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
    if (QFileInfo(path).path() != paths::standardized(blobs) || !folders::isRegularFileAt(path))
        return std::nullopt;
    return path;
}

const QLatin1String modelsVariable("OLLAMA_MODELS");

bool mentionsOllama(const ProcessSample& process) {
    const QLatin1String ollama("ollama");
    return process.executablePath.contains(ollama, Qt::CaseInsensitive) ||
           process.name.contains(ollama, Qt::CaseInsensitive);
}

QString userName(const OllamaServerFacts& facts, uid_t uid) {
    const std::optional<OllamaServerFacts::Account> account = facts.account(uid);
    return account ? account->name : QStringLiteral("#") + QString::number(uid);
}

// A server's OLLAMA_MODELS counts only as an absolute folder: a relative one is relative to a working
// folder we do not know.
std::optional<QString> absoluteModelsFolder(const QProcessEnvironment& environment) {
    const QString folder = environment.value(modelsVariable);
    if (folder.isEmpty() || !folder.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return paths::standardized(folder);
}

// Manifests are a few hundred bytes; anything past this is not one.
constexpr qint64 maxManifestBytes = 1024 * 1024;

std::optional<QJsonObject> readManifest(const QString& path) {
    // A manifest is a file of the store's own, never a link to somewhere else.
    const RegularFileRead read = readRegularFile(path, maxManifestBytes, LinkPolicy::refuse);
    if (!read.isRead())
        return std::nullopt;
    return topLevelJsonObject(read.bytes);
}

// A manifest met on the walk of a store's manifests folder.
struct ManifestFile {
    QString path;
    // model:tag, from the names of the manifest's folder and its own.
    QString modelName;
};

// Every manifest at least two levels below the manifests folder `folder` (<host>/<namespace>/<model>/<tag>
// as Ollama writes them), depth first, each folder's entries in the order of their names' bytes. Links
// are never followed, so the walk ends. Ollama's names are ASCII: a folder or file whose name is not
// text is none of its manifests and is passed over, never read under a name that is not its own.
void forEachManifest(folders::WalkFolder& folder, const QString& path, QByteArrayView folderName, int depth,
                     const std::function<void(const ManifestFile&)>& visit) {
    const std::shared_ptr<const folders::Listing> entries = folder.entries(nullptr, folders::EntrySelection::all);
    if (!entries)
        return;
    for (const folders::Listing::Entry entry : *entries) {
        if (entry.isHidden() || !entry.name.isValidUtf8())
            continue;
        const QString entryPath = path + QLatin1Char('/') + QString::fromUtf8(entry.name);
        if (entry.kind == folders::EntryKind::folder) {
            if (std::optional<folders::WalkFolder> subfolder = folder.subfolder(entry.cName()))
                forEachManifest(*subfolder, entryPath, entry.name, depth + 1, visit);
        } else if (entry.kind == folders::EntryKind::file && depth > 0) {
            visit({entryPath, QString::fromUtf8(folderName) + QLatin1Char(':') + QString::fromUtf8(entry.name)});
        }
    }
}

// The weights layer's blob in the store's blobs folder, when the manifest names one and it is there.
std::optional<QString> weightsBlob(const QJsonObject& manifest, const QString& folder) {
    const QJsonArray layers = manifest.value(QLatin1String("layers")).toArray();
    for (const QJsonValue layer : layers) {
        const QJsonObject object = layer.toObject();
        if (object.value(QLatin1String("mediaType")).toString() !=
            QLatin1String("application/vnd.ollama.image.model"))
            continue;
        const QString digest = object.value(QLatin1String("digest")).toString();
        if (!isDigest(digest, false))
            return std::nullopt;
        return existingBlob(folder + QStringLiteral("/blobs"),
                            QStringLiteral("sha256-") + digest.mid(sha256Prefix.size()));
    }
    return std::nullopt;
}

// What Ollama reports as a model's size: its config's and layers' bytes together. Nothing when one of
// them gives no count or the sum does not fit.
std::optional<quint64> manifestSize(const QJsonObject& manifest) {
    QList<QJsonValue> parts;
    if (manifest.contains(QLatin1String("config")))
        parts.append(manifest.value(QLatin1String("config")));
    for (const QJsonValue layer : manifest.value(QLatin1String("layers")).toArray())
        parts.append(layer);
    quint64 total = 0;
    for (const QJsonValue& part : std::as_const(parts)) {
        const QJsonValue size = part.toObject().value(QLatin1String("size"));
        // JSON numbers are doubles: a count is a whole number that a double holds exactly.
        const double bytes = size.toDouble(-1);
        if (!size.isDouble() || bytes < 0 || bytes > 9007199254740992.0 || bytes != std::floor(bytes))
            return std::nullopt;
        if (quint64(bytes) > std::numeric_limits<quint64>::max() - total)
            return std::nullopt;
        total += quint64(bytes);
    }
    return total;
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
                             std::chrono::milliseconds requestTimeout, QString ollamaBundleID,
                             ServerLookup serverLookup)
    : http_(http), layout_(layout), environment_(std::move(environment)), baseURL_(std::move(baseURL)),
      requestTimeout_(requestTimeout), ollamaBundleID_(std::move(ollamaBundleID)),
      serverLookup_(std::move(serverLookup)) {}

AdapterResult OllamaAdapter::detect(const QList<ProcessSample>& processes) const {
    const std::optional<ProcessSample> process = ollamaProcess(processes);
    const QList<Store> stores = this->stores(processes);
    // One request after the other, never both at once.
    const std::optional<QList<DetectedModel>> running = fetchRunningModels();
    const std::optional<QList<DetectedModel>> installed = fetchInstalledModels(stores);
    AdapterResult result;
    if (!running && !installed) {
        result = modelsFromManifests(process, stores);
    } else {
        result.models =
            mergeModels(running.value_or(QList<DetectedModel>{}), installed.value_or(QList<DetectedModel>{}));
        result.apps.append(makeApp(result.models, true, process));
    }
    // Said also when nothing could be listed from it: a store that cannot be read is not an empty one.
    for (const Store& store : stores) {
        if (store.otherOwner && store.exists)
            result.otherUsersStores.append(
                {store.folder, *store.otherOwner, Runtime::ollama, store.isReadable});
    }
    return result;
}

std::optional<ProcessSample> OllamaAdapter::ollamaProcess(const QList<ProcessSample>& processes) {
    for (const ProcessSample& process : processes) {
        if (mentionsOllama(process))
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
    return fetchInstalledModels({ownStore()});
}

std::optional<QList<DetectedModel>> OllamaAdapter::fetchInstalledModels(const QList<Store>& stores) const {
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
        models[i].diskPath = blobPath(models[i].name, digests[i], stores);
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
    const QString configured = environment_.value(modelsVariable);
    if (!configured.isEmpty())
        return configured;
    return layout_.homeDirectory() + QStringLiteral("/.ollama/models");
}

OllamaAdapter::Store OllamaAdapter::ownStore() const {
    return Store{modelsFolder(), std::nullopt, true, true};
}

QList<OllamaAdapter::Store> OllamaAdapter::stores(const QList<ProcessSample>& processes) const {
    const OllamaServerFacts* facts = serverLookup_.facts.get();
    if (!facts)
        return {ownStore()};
    const uid_t self = facts->currentUser();

    // The server: a system service's process before one of the user's own (a client such as
    // "ollama run" runs as the user and talks to whichever server listens).
    std::optional<std::pair<qint32, uid_t>> server;
    for (const ProcessSample& process : processes) {
        if (!mentionsOllama(process))
            continue;
        const std::optional<uid_t> owner = facts->processOwner(process.id);
        if (!owner)
            continue;
        if (*owner != self) {
            server = {process.id, *owner};
            break;
        }
        if (!server)
            server = {process.id, *owner};
    }
    if (server)
        return {serverStore(server->first, server->second, self)};

    // No server process: the user's own store and the system service's, whose models a server started
    // later will serve and which are on disk meanwhile.
    QList<Store> found{ownStore()};
    QStringList systemFolders = serverLookup_.systemStoreFolders;
    if (const std::optional<QString> configured = serviceModelsFolder())
        systemFolders = {*configured};
    for (const QString& folder : std::as_const(systemFolders)) {
        const OllamaServerFacts::Folder looked = facts->folder(folder);
        if (looked.access == OllamaServerFacts::FolderAccess::absent || !looked.owner)
            continue;
        if (paths::standardized(folder) == paths::standardized(found.first().folder))
            continue;
        Store store{paths::standardized(folder), std::nullopt,
                    looked.access == OllamaServerFacts::FolderAccess::readable, true};
        if (*looked.owner != self)
            store.otherOwner = userName(*facts, *looked.owner);
        found.append(std::move(store));
    }
    return found;
}

OllamaAdapter::Store OllamaAdapter::serverStore(qint32 pid, uid_t owner, uid_t self) const {
    const OllamaServerFacts& facts = *serverLookup_.facts;
    std::optional<QString> folder;
    if (const std::optional<QProcessEnvironment> environment = facts.processEnvironment(pid))
        folder = absoluteModelsFolder(*environment);
    else if (owner != self)
        // Another user's environment is normally closed to us; the service's unit says what it was given.
        folder = serviceModelsFolder();
    if (owner == self)
        return folder ? Store{*folder, std::nullopt, true, true} : ownStore();

    if (!folder) {
        const std::optional<OllamaServerFacts::Account> account = facts.account(owner);
        if (account && account->homeDirectory.startsWith(QLatin1Char('/')))
            folder = paths::standardized(account->homeDirectory + QStringLiteral("/.ollama/models"));
    }
    // A server whose store cannot be told has no files to offer; its models come from its answers alone.
    if (!folder)
        return Store{QString(), std::nullopt, false, false};
    const OllamaServerFacts::Folder found = facts.folder(*folder);
    return Store{*folder, userName(facts, owner), found.access == OllamaServerFacts::FolderAccess::readable,
                 found.access != OllamaServerFacts::FolderAccess::absent};
}

std::optional<QString> OllamaAdapter::serviceModelsFolder() const {
    const std::optional<QProcessEnvironment> unit = serverLookup_.facts->serviceEnvironment();
    return unit ? absoluteModelsFolder(*unit) : std::nullopt;
}

AdapterResult OllamaAdapter::modelsFromManifests(const std::optional<ProcessSample>& process) const {
    return modelsFromManifests(process, {ownStore()});
}

AdapterResult OllamaAdapter::modelsFromManifests(const std::optional<ProcessSample>& process,
                                                 const QList<Store>& stores) const {
    AdapterResult result;
    QSet<QString> listed;
    for (const Store& store : stores) {
        if (store.folder.isEmpty() || !store.isReadable)
            continue;
        std::optional<folders::WalkFolder> manifests =
            folders::WalkFolder::openRoot(store.folder + QStringLiteral("/manifests"));
        if (!manifests)
            continue;
        forEachManifest(*manifests, store.folder + QStringLiteral("/manifests"), {}, 0,
                        [&](const ManifestFile& file) {
            // A tag in two stores is the first store's: the one a server would serve.
            if (listed.contains(file.modelName))
                return;
            listed.insert(file.modelName);
            DetectedModel model = baseModel(file.modelName);
            // The weights file and the size the server would report, as for an answered listing.
            if (const std::optional<QJsonObject> manifest = readManifest(file.path)) {
                model.diskPath = weightsBlob(*manifest, store.folder);
                if (model.diskPath)
                    model.diskSize = manifestSize(*manifest);
            }
            result.models.append(std::move(model));
        });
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
    return blobPath(modelName, digest, {ownStore()});
}

std::optional<QString> OllamaAdapter::blobPath(const QString& modelName, const std::optional<QString>& digest,
                                               const QList<Store>& stores) const {
    // The digest comes from whoever answers on the port: only Ollama's own form may become a path.
    if (!digest || !isDigest(*digest, true))
        return std::nullopt;
    QString fileName = *digest;
    fileName.replace(QLatin1Char(':'), QLatin1Char('-'));
    for (const Store& store : stores) {
        if (store.folder.isEmpty() || !store.isReadable)
            continue;
        if (const std::optional<QString> blob =
                existingBlob(store.folder + QStringLiteral("/blobs"), fileName))
            return blob;
        // "/api/tags" sends the manifest's digest, which names no blob; the manifest names the weights.
        if (const std::optional<QString> blob = weightsBlobFromManifest(modelName, store.folder))
            return blob;
    }
    return std::nullopt;
}

std::optional<QString> OllamaAdapter::manifestPath(const QString& modelName, const QString& folder) {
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
    const QString manifests = folder + QStringLiteral("/manifests");
    const QString path = paths::standardized(manifests + QLatin1Char('/') + host + QLatin1Char('/') + space +
                                             QLatin1Char('/') + model + QLatin1Char('/') + tag);
    if (!paths::isStrictlyInside(path, manifests))
        return std::nullopt;
    return path;
}

std::optional<QString> OllamaAdapter::weightsBlobFromManifest(const QString& modelName,
                                                              const QString& folder) {
    const std::optional<QString> path = manifestPath(modelName, folder);
    if (!path)
        return std::nullopt;
    const std::optional<QJsonObject> manifest = readManifest(*path);
    return manifest ? weightsBlob(*manifest, folder) : std::nullopt;
}

} // namespace tarnwell
