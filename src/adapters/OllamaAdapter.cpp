#include "adapters/OllamaAdapter.h"

#include "adapters/AdapterRecords.h"
#include "adapters/BoundedReadFile.h"
#include "adapters/FolderEntries.h"
#include "adapters/NumberText.h"
#include "adapters/OllamaServerFacts.h"
#include "adapters/TypedJsonReader.h"
#include "detection/FolderWalkGate.h"
#include "detection/OllamaStoreLayout.h"
#include "platform/LoopbackHttp.h"
#include "platform/Paths.h"
#include "platform/PlatformLayout.h"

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

bool sameFolder(const QString& one, const QString& other) {
    return paths::standardized(one) == paths::standardized(other);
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

std::optional<QJsonObject> readManifest(const QString& path) {
    ollamastore::ManifestRead read = ollamastore::readManifest(path);
    if (read.state != ollamastore::ManifestRead::State::manifest)
        return std::nullopt;
    return std::move(read.object);
}

// The weights layer's blob in the store's blobs folder, when the manifest names one and it is there.
std::optional<QString> weightsBlob(const QJsonObject& manifest, const QString& folder) {
    const std::optional<QString> digest = ollamastore::weightsDigest(manifest);
    const std::optional<QString> fileName = digest ? ollamastore::blobFileName(*digest) : std::nullopt;
    return fileName ? existingBlob(folder + QStringLiteral("/blobs"), *fileName) : std::nullopt;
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
                             ServerLookup serverLookup, std::shared_ptr<FolderWalkGate> folderWalks)
    : http_(http), layout_(layout), environment_(std::move(environment)), baseURL_(std::move(baseURL)),
      requestTimeout_(requestTimeout), ollamaBundleID_(std::move(ollamaBundleID)),
      serverLookup_(std::move(serverLookup)), folderWalks_(std::move(folderWalks)) {}

AdapterResult OllamaAdapter::detect(const QList<ProcessSample>& processes) const {
    const std::optional<ProcessSample> process = ollamaProcess(processes);
    const QList<Store> stores = this->stores(processes);
    // One request after the other, never both at once.
    const std::optional<QList<DetectedModel>> running = fetchRunningModels();
    std::optional<InstalledListing> installed = fetchInstalledListing();
    const bool answered = running || installed;
    const QList<std::optional<StoreContents>> contents = lookInStores(stores, answered, installed);

    AdapterResult result;
    // The store each listed model lies in, as an index into `stores`.
    QList<qsizetype> storeOf;
    if (answered) {
        // A model of the server whose weights no store holds is its first store's.
        const auto served = std::find_if(stores.begin(), stores.end(), [](const Store& store) { return store.served; });
        const qsizetype servedFirst = served == stores.end() ? -1 : served - stores.begin();
        const QList<qsizetype> installedAt =
            installed ? placeServedModels(installed->models, stores, contents, servedFirst) : QList<qsizetype>();
        result.models = mergeModels(running.value_or(QList<DetectedModel>{}),
                                    installed ? installed->models : QList<DetectedModel>{});
        // Of two installed entries of one id the first is listed.
        QHash<QString, qsizetype> storeOfInstalled;
        for (qsizetype i = installedAt.size() - 1; i >= 0; --i)
            storeOfInstalled.insert(installed->models[i].id, installedAt[i]);
        for (const DetectedModel& model : std::as_const(result.models))
            storeOf.append(storeOfInstalled.value(model.id, servedFirst));
    }
    appendModelsOnDisk(result.models, storeOf, stores, contents, answered);
    nameCopiesByStore(result.models, storeOf, stores, contents);
    if (answered || !result.models.isEmpty() || process)
        result.apps.append(makeApp(result.models, answered, process));
    // Said also when nothing could be listed from it: a store that cannot be read is not an empty one.
    for (const Store& store : stores) {
        if (store.otherOwner && store.exists)
            result.otherUsersStores.append(
                {store.folder, *store.otherOwner, Runtime::ollama, store.isReadable});
    }
    return result;
}

QList<std::optional<OllamaAdapter::StoreContents>>
OllamaAdapter::lookInStores(const QList<Store>& stores, bool answered,
                            const std::optional<InstalledListing>& installed) const {
    // The stores' files are looked at each on its own, after the server has answered: one on a network
    // folder that stops answering leaves its models without their files, and the server's answer waits
    // for nothing.
    QList<Store> readable;
    QStringList folders;
    for (const Store& store : stores) {
        if (!store.folder.isEmpty() && store.isReadable) {
            readable.append(store);
            folders.append(store.folder);
        }
    }
    QStringList servedNames;
    for (const DetectedModel& model : installed ? installed->models : QList<DetectedModel>())
        servedNames.append(model.name);
    const QList<std::optional<StoreContents>> found = walkEachFolder<StoreContents>(
        folderWalks_.get(), folders,
        [adapter = *this, readable, answered, servedNames,
         digests = installed ? installed->digests : QList<std::optional<QString>>()](const QString& folder) {
            const Store& store = *std::find_if(readable.begin(), readable.end(),
                                               [&](const Store& candidate) { return candidate.folder == folder; });
            StoreContents found;
            found.resolvedFolder = paths::resolved(folder);
            // The server's answer stands for the stores it serves: their manifests are read only when it
            // is silent.
            if (!answered || !store.served)
                found.models = adapter.modelsFromManifests(std::nullopt, {store}).models;
            for (qsizetype i = 0; store.served && i < servedNames.size(); ++i)
                found.servedBlobs.append(adapter.blobPath(servedNames[i], digests[i], {store}));
            return found;
        },
        // With the server silent a store's contents follow from the store alone, so while too many walks
        // of other folders are held up it keeps its last answer; the blobs of a server's list do not.
        answered ? FolderWalkGate::WalkOptions{} : FolderWalkGate::WalkOptions::recallingLastAnswer());

    QList<std::optional<StoreContents>> contents;
    for (qsizetype at = 0, walked = 0; at < stores.size(); ++at) {
        const bool isWalked = !stores[at].folder.isEmpty() && stores[at].isReadable;
        contents.append(isWalked ? found[walked++] : std::nullopt);
    }
    return contents;
}

QList<qsizetype> OllamaAdapter::placeServedModels(QList<DetectedModel>& installed, const QList<Store>& stores,
                                                  const QList<std::optional<StoreContents>>& contents,
                                                  qsizetype elsewhere) {
    QList<qsizetype> placed;
    for (qsizetype i = 0; i < installed.size(); ++i) {
        // Each model's weights in the first store it may be served from that holds them.
        qsizetype at = elsewhere;
        for (qsizetype store = 0; store < stores.size(); ++store) {
            const std::optional<StoreContents>& inStore = contents[store];
            if (stores[store].served && inStore && i < inStore->servedBlobs.size() && inStore->servedBlobs[i]) {
                installed[i].diskPath = inStore->servedBlobs[i];
                at = store;
                break;
            }
        }
        placed.append(at);
    }
    return placed;
}

void OllamaAdapter::appendModelsOnDisk(QList<DetectedModel>& models, QList<qsizetype>& storeOf,
                                       const QList<Store>& stores,
                                       const QList<std::optional<StoreContents>>& contents, bool answered) {
    // A store reached by two names is listed once, by the first; by the server's answer alone while the
    // server answers for it by either name.
    QSet<QString> listedFolders;
    for (qsizetype at = 0; answered && at < stores.size(); ++at) {
        if (stores[at].served && contents[at])
            listedFolders.insert(contents[at]->resolvedFolder);
    }
    for (qsizetype at = 0; at < stores.size(); ++at) {
        if (!contents[at] || listedFolders.contains(contents[at]->resolvedFolder))
            continue;
        listedFolders.insert(contents[at]->resolvedFolder);
        for (const DetectedModel& model : contents[at]->models) {
            models.append(model);
            storeOf.append(at);
        }
    }
}

void OllamaAdapter::nameCopiesByStore(QList<DetectedModel>& models, const QList<qsizetype>& storeOf,
                                      const QList<Store>& stores,
                                      const QList<std::optional<StoreContents>>& contents) {
    // Each store by its place, links resolved where it could be looked at, and known by the first of its
    // names: its rank and the folder its ids name.
    QList<qsizetype> first;
    QHash<QString, qsizetype> byPlace;
    for (qsizetype at = 0; at < stores.size(); ++at) {
        const QString place = contents[at]              ? contents[at]->resolvedFolder
                              : stores[at].folder.isEmpty() ? QString()
                                                            : paths::standardized(stores[at].folder);
        first.append(byPlace.contains(place) ? byPlace.value(place) : at);
        byPlace.insert(place, first.last());
    }
    const auto rankOf = [&](qsizetype model) { return storeOf[model] < 0 ? stores.size() : first[storeOf[model]]; };
    // A tag in several stores keeps the id a server gives it in the first of them, whichever server
    // answers; every other copy is named by its store, so no copy ever takes another's id.
    QHash<QString, qsizetype> keeper;
    for (qsizetype i = 0; i < models.size(); ++i)
        keeper.insert(models[i].name, std::min(rankOf(i), keeper.value(models[i].name, stores.size())));
    for (qsizetype i = 0; i < models.size(); ++i) {
        const qsizetype rank = rankOf(i);
        if (rank == keeper.value(models[i].name))
            continue;
        const QString folder = rank < stores.size() ? paths::standardized(stores[rank].folder) : QString();
        models[i].id = QStringLiteral("ollama/") + models[i].name + QLatin1Char('@') + folder;
    }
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
    std::optional<InstalledListing> listing = fetchInstalledListing();
    if (!listing)
        return std::nullopt;
    // Paths only once the body is known to be good: forming them may read manifests.
    for (qsizetype i = 0; i < listing->models.size(); ++i)
        listing->models[i].diskPath = blobPath(listing->models[i].name, listing->digests[i], stores);
    return listing->models;
}

std::optional<OllamaAdapter::InstalledListing> OllamaAdapter::fetchInstalledListing() const {
    const std::optional<QByteArray> body = fetchJSON(QStringLiteral("/api/tags"));
    const std::optional<QJsonObject> object = body ? topLevelJsonObject(*body) : std::nullopt;
    if (!object)
        return std::nullopt;
    TypedJsonReader reader;
    InstalledListing listing;
    for (const QJsonObject& entry : reader.requiredObjects(*object, QLatin1String("models"))) {
        DetectedModel model = baseModel(reader.requiredString(entry, QLatin1String("name")));
        model.diskSize = reader.optionalUnsigned(entry, QLatin1String("size"));
        listing.digests.append(reader.optionalString(entry, QLatin1String("digest")));
        reader.optionalString(entry, QLatin1String("modified_at"));
        applyDetails(model, readDetails(reader, entry));
        listing.models.append(std::move(model));
    }
    if (!reader.ok())
        return std::nullopt;
    return listing;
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

QList<OllamaAdapter::Store> OllamaAdapter::ownStores() const {
    QList<Store> own{ownStore()};
    const QString standard = layout_.homeDirectory() + QStringLiteral("/.ollama/models");
    if (paths::standardized(own.first().folder) != paths::standardized(standard))
        own.append(Store{standard, std::nullopt, true, true});
    return own;
}

QList<OllamaAdapter::Store> OllamaAdapter::stores(const QList<ProcessSample>& processes) const {
    const OllamaServerFacts* facts = serverLookup_.facts.get();
    const uid_t self = facts ? facts->currentUser() : 0;
    const std::optional<Server> server = facts ? this->server(*facts, processes, self) : std::nullopt;
    std::optional<Store> serving = server ? std::optional(serverStore(*server, self)) : std::nullopt;
    const QList<Store> system = facts ? systemStores(*facts, self, serving) : QList<Store>();

    QList<Store> found;
    // Each folder once, where it first comes; the server's store where its folder comes, else last.
    const auto add = [&](Store store) {
        if (serving && !serving->folder.isEmpty() && sameFolder(store.folder, serving->folder)) {
            store = std::move(*serving);
            serving.reset();
        } else {
            // With no server process known an answer on the port may come from any store.
            store.served = !server;
        }
        if (std::any_of(found.begin(), found.end(),
                        [&](const Store& listed) { return sameFolder(listed.folder, store.folder); }))
            return;
        found.append(std::move(store));
    };
    // The order in which a tag kept in several stores keeps its plain id: first the stores whose tags
    // are known whether or not a server answers for them (the system store the user can read, then the
    // user's own), so that order never depends on which server runs.
    const auto shutOut = [](const Store& store) { return store.exists && !store.isReadable; };
    for (const Store& store : system) {
        if (!shutOut(store))
            add(store);
    }
    for (const Store& store : ownStores())
        add(store);
    for (const Store& store : system) {
        if (shutOut(store))
            add(store);
    }
    if (serving)
        found.append(std::move(*serving));
    return found;
}

QList<OllamaAdapter::Store> OllamaAdapter::systemStores(const OllamaServerFacts& facts, uid_t self,
                                                        const std::optional<Store>& serving) const {
    // The system service's store, whose models a server started later will serve and which are on disk
    // meanwhile, whichever server runs now.
    QStringList folders = serverLookup_.systemStoreFolders;
    if (const std::optional<QString> configured = serviceModelsFolder())
        folders = {*configured};
    QList<Store> found;
    for (const QString& folder : std::as_const(folders)) {
        // The server's store has been looked at already.
        if (serving && !serving->folder.isEmpty() && sameFolder(folder, serving->folder)) {
            found.append(*serving);
            continue;
        }
        const std::optional<OllamaServerFacts::Folder> answered = lookAtFolder(folder);
        // A store on a network folder that has gone away is said by the gate; there is nothing to list.
        if (!answered)
            continue;
        const OllamaServerFacts::Folder& looked = *answered;
        if (looked.access == OllamaServerFacts::FolderAccess::absent || !looked.owner)
            continue;
        Store store{paths::standardized(folder), std::nullopt,
                    looked.access == OllamaServerFacts::FolderAccess::readable, true};
        if (*looked.owner != self)
            store.otherOwner = userName(facts, *looked.owner);
        found.append(std::move(store));
    }
    return found;
}

std::optional<OllamaAdapter::Server> OllamaAdapter::server(const OllamaServerFacts& facts,
                                                           const QList<ProcessSample>& processes,
                                                           uid_t self) const {
    // The process that takes the connections sent to the server's address.
    std::optional<OllamaServerFacts::Listener> listener;
    if (baseURL_ && baseURL_->isValid() && !baseURL_->host().isEmpty()) {
        const int port = baseURL_->port(80);
        if (port > 0 && port <= 0xFFFF)
            listener = facts.loopbackListener(baseURL_->host(), quint16(port));
    }
    if (listener && listener->pid)
        return Server{listener->pid, facts.processOwner(*listener->pid).value_or(listener->owner)};

    // Else a process of the program "ollama" running "serve" (of the listener's owner, when the socket
    // was seen but not its process): a system service's before one of the user's own.
    std::optional<Server> found;
    for (const ProcessSample& process : processes) {
        if (process.name != QLatin1String("ollama"))
            continue;
        const std::optional<QList<QByteArray>> arguments = facts.processArguments(process.id);
        if (!arguments || arguments->size() < 2 || arguments->at(1) != "serve")
            continue;
        const std::optional<uid_t> owner = facts.processOwner(process.id);
        if (!owner || (listener && *owner != listener->owner))
            continue;
        if (*owner != self)
            return Server{process.id, *owner};
        if (!found)
            found = Server{process.id, *owner};
    }
    if (!found && listener)
        found = Server{std::nullopt, listener->owner};
    return found;
}

OllamaAdapter::Store OllamaAdapter::serverStore(const Server& server, uid_t self) const {
    const OllamaServerFacts& facts = *serverLookup_.facts;
    std::optional<QString> folder;
    const std::optional<QProcessEnvironment> environment =
        server.pid ? facts.processEnvironment(*server.pid) : std::nullopt;
    if (environment)
        folder = absoluteModelsFolder(*environment);
    else if (server.owner != self)
        // Another user's environment is normally closed to us; the service's unit says what it was given.
        folder = serviceModelsFolder();
    if (server.owner == self) {
        if (folder)
            return Store{*folder, std::nullopt, true, true};
        // Its environment sets no folder: Ollama's own in the home, whatever this program was given.
        if (environment && environment->value(modelsVariable).isEmpty())
            return Store{layout_.homeDirectory() + QStringLiteral("/.ollama/models"), std::nullopt, true, true};
        return ownStore();
    }

    if (!folder) {
        const std::optional<OllamaServerFacts::Account> account = facts.account(server.owner);
        if (account && account->homeDirectory.startsWith(QLatin1Char('/')))
            folder = paths::standardized(account->homeDirectory + QStringLiteral("/.ollama/models"));
    }
    // A server whose store cannot be told has no files to offer; its models come from its answers alone.
    if (!folder)
        return Store{QString(), std::nullopt, false, false};
    const std::optional<OllamaServerFacts::Folder> answered = lookAtFolder(*folder);
    // A store whose folder does not answer is known by its name alone: its files cannot be looked at.
    if (!answered)
        return Store{*folder, userName(facts, server.owner), false, false};
    const OllamaServerFacts::Folder& found = *answered;
    return Store{*folder, userName(facts, server.owner),
                 found.access == OllamaServerFacts::FolderAccess::readable,
                 found.access != OllamaServerFacts::FolderAccess::absent};
}

std::optional<OllamaServerFacts::Folder> OllamaAdapter::lookAtFolder(const QString& folder) const {
    // Asking a folder whether it is there waits on it like a walk does: a network folder whose server is
    // gone would hold up the scan, the server's own answer with it.
    const std::shared_ptr<const OllamaServerFacts> facts = serverLookup_.facts;
    // Whether it is there follows from the folder alone: while too many walks of other folders are held
    // up, it keeps its last answer.
    return walkEachFolder<OllamaServerFacts::Folder>(
               folderWalks_.get(), {folder}, [facts](const QString& path) { return facts->folder(path); },
               FolderWalkGate::WalkOptions::recallingLastAnswer())
        .first();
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
        ollamastore::walkManifests(store.folder, ollamastore::ManifestsLink::follow,
                                   [&](const ollamastore::ManifestEntry& entry) {
            const std::optional<QString> name = entry.listedModelName();
            // A tag in two stores is the first store's: the one a server would serve.
            if (!name || listed.contains(*name))
                return;
            listed.insert(*name);
            DetectedModel model = baseModel(*name);
            // The weights file and the size the server would report, as for an answered listing.
            if (const std::optional<QJsonObject> manifest = readManifest(entry.path)) {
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
    return ollamastore::listedName(fileParts.mid(baseParts.size()));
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
    // The digest comes from whoever answers on the port: only Ollama's own form may become a path. The
    // digits alone are a manifest's digest, which names no blob.
    if (!digest || !ollamastore::isDigest(*digest, true))
        return std::nullopt;
    const std::optional<QString> fileName = ollamastore::blobFileName(*digest);
    for (const Store& store : stores) {
        if (store.folder.isEmpty() || !store.isReadable)
            continue;
        if (const std::optional<QString> blob =
                fileName ? existingBlob(store.folder + QStringLiteral("/blobs"), *fileName) : std::nullopt)
            return blob;
        // "/api/tags" sends the manifest's digest, which names no blob; the manifest names the weights.
        if (const std::optional<QString> blob = weightsBlobFromManifest(modelName, store.folder))
            return blob;
    }
    return std::nullopt;
}

std::optional<QString> OllamaAdapter::weightsBlobFromManifest(const QString& modelName,
                                                              const QString& folder) {
    const std::optional<QString> path = ollamastore::manifestPath(modelName, folder);
    if (!path)
        return std::nullopt;
    const std::optional<QJsonObject> manifest = readManifest(*path);
    return manifest ? weightsBlob(*manifest, folder) : std::nullopt;
}

} // namespace tarnwell
