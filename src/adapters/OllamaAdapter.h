#pragma once

#include "adapters/OllamaServerFacts.h"
#include "detection/DetectionRecords.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace tarnwell {

class FolderWalkGate;
class LoopbackHttpClient;
class PlatformLayout;

// Reports the models of the Ollama model server: the loaded ones from its local interface's "/api/ps",
// the installed ones from "/api/tags", and beside them the models named by the manifest files of every
// store the server does not serve (of every store when neither request is answered). A tag kept in
// several stores is a model in each, named "ollama/<name>" in the first store of stores() holding it and
// "ollama/<name>@<store folder>" in the others. Whenever it reports anything it also describes Ollama
// itself.
// Keeps no state between scans; detect() blocks its worker thread for at most two request time-outs and,
// given a walk gate, the gate's time limit, as each store's files are looked at on its own there: the
// server's models of a store that does not answer come without their files.
class OllamaAdapter : public DetectionAdapter {
public:
    // 127.0.0.1, port 11434: Ollama's interface on the loopback interface.
    static QUrl defaultBaseURL();
    static constexpr std::chrono::milliseconds defaultRequestTimeout{1500};
    static QString defaultBundleID();

    // How to find the store of a server that is not the user's own: facts about this machine (the
    // server's process and its user, the system service's unit) and the folders where a system service
    // keeps its store when no server runs (the known applications' systemModelFolders). Without facts
    // only the user's own folder is looked at.
    struct ServerLookup {
        std::shared_ptr<const OllamaServerFacts> facts;
        QStringList systemStoreFolders;
    };

    // One models folder, with its manifests and blobs.
    struct Store {
        QString folder;
        // The user who keeps it, when that is not the user running this program.
        std::optional<QString> otherOwner;
        bool isReadable = true;
        // Known to be there: false also for a folder that did not answer.
        bool exists = true;
        // Whether the server's answers may come from it: the store of the server that runs, or, with no
        // server process known, any store. The others' models are on disk only.
        bool served = true;

        friend bool operator==(const Store&, const Store&) = default;
    };

    // The HTTP client and the layout must outlive the adapter. The environment is read for
    // "OLLAMA_MODELS". Without a base address no request is made.
    OllamaAdapter(LoopbackHttpClient& http, const PlatformLayout& layout, QProcessEnvironment environment,
                  std::optional<QUrl> baseURL = defaultBaseURL(),
                  std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
                  QString ollamaBundleID = defaultBundleID(), ServerLookup serverLookup = {},
                  std::shared_ptr<FolderWalkGate> folderWalks = {});

    const std::optional<QUrl>& baseURL() const { return baseURL_; }
    std::chrono::milliseconds requestTimeout() const { return requestTimeout_; }
    const QString& ollamaBundleID() const { return ollamaBundleID_; }

    Runtime runtime() const override { return Runtime::ollama; }
    AdapterResult detect(const QList<ProcessSample>& processes) const override;

    // The first process whose executable path or name contains "ollama", in any case.
    static std::optional<ProcessSample> ollamaProcess(const QList<ProcessSample>& processes);
    // The loaded models; nothing when "/api/ps" gave no readable answer.
    std::optional<QList<DetectedModel>> fetchRunningModels() const;
    // The installed models, their files looked for in the user's own folder; nothing when "/api/tags"
    // gave no readable answer.
    std::optional<QList<DetectedModel>> fetchInstalledModels() const;
    // The loaded models first, each with the disk fields of its installed entry, then the installed
    // models that are not loaded.
    static QList<DetectedModel> mergeModels(const QList<DetectedModel>& running,
                                            const QList<DetectedModel>& installed);
    // Ollama as an application; running when a request was answered or its process was found.
    DetectedApp makeApp(const QList<DetectedModel>& models, bool answered,
                        const std::optional<ProcessSample>& process) const;
    // $OLLAMA_MODELS when set and not empty, else ~/.ollama/models: the user's own folder.
    QString modelsFolder() const;
    // Every store whose models are listed, each folder once, in the order a tag kept in several of them
    // keeps its plain id, which is also the order their files are looked for. The system service's store
    // (the unit's OLLAMA_MODELS, else the known folders) unless the user is known to be shut out of it;
    // the user's own stores (this program's OLLAMA_MODELS, ~/.ollama/models); the system store the user
    // cannot read; then the store of the Ollama server that runs when it is none of these. Those first
    // stores are listed whichever server runs, the readable ones' tags known from their manifests or
    // from the server that serves them, so a tag's plain id stays with one store while servers start and
    // stop.
    // The server's store is its OLLAMA_MODELS (read from its environment, or for another user's server
    // that cannot be read, from the system service's unit), else its user's ~/.ollama/models; the server
    // is the process listening where the base address points, else a process of the program "ollama"
    // running "serve", another user's (a system service) before one of this user's; a name that merely
    // mentions Ollama makes no process the server. Only the server's store is served; with no server
    // process known, any store may be.
    QList<Store> stores(const QList<ProcessSample>& processes) const;
    // The models named by the manifest files of the user's own folder, for when the server does not
    // answer.
    AdapterResult modelsFromManifests(const std::optional<ProcessSample>& process) const;
    // The name of the model of a manifest file below `base` (its "manifests" folder) as Ollama gives it
    // (ollamastore::listedName: "model:tag", "namespace/model:tag", "host/namespace/model:tag"); nothing
    // for a file less than two levels below the base.
    static std::optional<QString> manifestModelName(const QString& file, const QString& base);
    // "7.6B", "137M", "1.5k", "7" to a count; nothing for text that is not such a number or whose value
    // is not finite or does not fit a signed 64-bit integer.
    static std::optional<qint64> parseParameterCount(const std::optional<QString>& text);
    // An RFC 3339 date-time with or without a fraction of a second ("2024-06-04T14:38:31.837-07:00",
    // "2024-06-04T14:38:31Z"), in UTC; nothing for anything else, a bare date included.
    static std::optional<QDateTime> parseInternetDateTime(const QString& text);
    // The file of an installed model's weights inside the blobs folder, from the digest the server
    // sent or, when that names no file, from the model's manifest. Nothing for a digest of any other
    // form, a name that leaves the manifests folder, or a blob that is not there.
    std::optional<QString> blobPath(const QString& modelName, const std::optional<QString>& digest) const;

private:
    // "/api/tags" as the server sent it: the models, and each one's digest as sent.
    struct InstalledListing {
        QList<DetectedModel> models;
        QList<std::optional<QString>> digests;
    };
    std::optional<InstalledListing> fetchInstalledListing() const;
    std::optional<QByteArray> fetchJSON(const QString& path) const;
    std::optional<QList<DetectedModel>> fetchInstalledModels(const QList<Store>& stores) const;
    // What one store holds, looked at on its own.
    struct StoreContents {
        // The folder, its links resolved: a store reached by two names is one.
        QString resolvedFolder;
        // The models its manifests name, when they were read.
        QList<DetectedModel> models;
        // For a store that may be served, the weights of each model of the server's listing found there.
        QList<std::optional<QString>> servedBlobs;
    };
    // What each store holds (by index into `stores`; nothing for one not looked at or not answering),
    // each store looked at on its own through the walk gate after the server has answered.
    QList<std::optional<StoreContents>> lookInStores(const QList<Store>& stores, bool answered,
                                                     const std::optional<InstalledListing>& installed) const;
    // Gives each of the server's `installed` models the weights found in the first store it may be
    // served from that holds them, and says which store that is (`elsewhere` when none does).
    static QList<qsizetype> placeServedModels(QList<DetectedModel>& installed, const QList<Store>& stores,
                                              const QList<std::optional<StoreContents>>& contents,
                                              qsizetype elsewhere);
    // Appends to the server's `models` those the stores' manifests name (only the stores' that were
    // read: those not served, or all when the server is silent), each store once by its resolved folder,
    // and to `storeOf` the store of each.
    static void appendModelsOnDisk(QList<DetectedModel>& models, QList<qsizetype>& storeOf,
                                   const QList<Store>& stores,
                                   const QList<std::optional<StoreContents>>& contents, bool answered);
    // Names by its store every copy of a tag but the one in the first store holding it.
    static void nameCopiesByStore(QList<DetectedModel>& models, const QList<qsizetype>& storeOf,
                                  const QList<Store>& stores,
                                  const QList<std::optional<StoreContents>>& contents);
    AdapterResult modelsFromManifests(const std::optional<ProcessSample>& process,
                                      const QList<Store>& stores) const;
    std::optional<QString> blobPath(const QString& modelName, const std::optional<QString>& digest,
                                    const QList<Store>& stores) const;
    // The Ollama server that runs: its process when known, and its user.
    struct Server {
        std::optional<qint32> pid;
        uid_t owner = 0;
    };
    Store ownStore() const;
    // The user's own stores: ownStore(), and ~/.ollama/models beside it when OLLAMA_MODELS points
    // elsewhere.
    QList<Store> ownStores() const;
    std::optional<Server> server(const OllamaServerFacts& facts, const QList<ProcessSample>& processes,
                                 uid_t self) const;
    Store serverStore(const Server& server, uid_t self) const;
    // The system service's stores that are there, looked at through the gate (the server's store is
    // `serving`, looked at already).
    QList<Store> systemStores(const OllamaServerFacts& facts, uid_t self, const std::optional<Store>& serving) const;
    // Whether a store folder is there and whose it is; nothing when the folder does not answer.
    std::optional<OllamaServerFacts::Folder> lookAtFolder(const QString& folder) const;
    std::optional<QString> serviceModelsFolder() const;
    static std::optional<QString> weightsBlobFromManifest(const QString& modelName, const QString& folder);

    LoopbackHttpClient& http_;
    const PlatformLayout& layout_;
    QProcessEnvironment environment_;
    std::optional<QUrl> baseURL_;
    std::chrono::milliseconds requestTimeout_;
    QString ollamaBundleID_;
    ServerLookup serverLookup_;
    std::shared_ptr<FolderWalkGate> folderWalks_;
};

} // namespace tarnwell
