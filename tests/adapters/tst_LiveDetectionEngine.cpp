// The application's detection engine as start-up builds it (makeLiveDetectionEngine), over a temporary
// home in the Linux layout, with real servers standing in for the runtimes: what it reports must hold
// from one scan to the next.

#include "adapters/BundledModelScanner.h"
#include "adapters/GGUFScanner.h"
#include "adapters/LiveDetectionEngine.h"
#include "adapters/linux/LiveOllamaServerFacts.h"
#include "detection/KnownAppRegistry.h"
#include "detection/linux/LiveProcessSource.h"
#include "detection/StoreOwnership.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include "../detection/DetectionTestData.h"
#include "../detection/FakeApplicationWorkspace.h"
#include "../detection/FakeProcessSource.h"
#include "FakeClock.h"
#include "FakeOllamaServerFacts.h"
#include "FakeProcTree.h"
#include "QuietDetectionOptions.h"
#include "StrangeEntries.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest/QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

// Above the engine's default minimum model size.
constexpr qint64 modelBytes = 200LL * 1024 * 1024;

const QString weightsDigest = QString(64, QLatin1Char('a'));

LiveDetectionOptions quietOptions() {
    LiveDetectionOptions options = quietDetectionOptions();
    // Nothing of this machine's Ollama service: no process runs, no unit is installed.
    options.ollamaServer = std::make_shared<FakeOllamaServerFacts>();
    return options;
}

// The user Ollama's system service runs as, standing in for "ollama".
constexpr uid_t serviceUser = 64'999;

// The machine of a test: a home of its own, a service user whose home lies in it, nothing running.
struct ServiceMachine {
    ServiceMachine() {
        facts->accounts.insert(serviceUser, {QStringLiteral("ollama"), home.path(QStringLiteral("service"))});
        // Where the service keeps its things is the service user's, not the test's.
        for (const char* folder : {"service", "srv", "data", "usr/share/ollama", "var/lib/ollama"})
            facts->folderOwners.insert(home.path(QString::fromLatin1(folder)), serviceUser);
    }
    // The user's processes whose names mention Ollama, none of them a server: a client, a program in a
    // folder named after it, a web interface's Python.
    void runNamesakes() {
        if (processes->processes.contains(900))
            return;
        const QList<std::pair<qint32, QString>> namesakes = {
            {900, QStringLiteral("/usr/local/bin/ollama")},
            {800, home.path(QStringLiteral("ollama-notes/sleep"))},
            {850, home.path(QStringLiteral("ollama-webui/venv/bin/python"))}};
        for (const auto& [pid, path] : namesakes) {
            processes->add(pid, path);
            facts->owners.insert(pid, facts->self);
            facts->environments.insert(pid, {});
        }
        facts->arguments.insert(900, {"ollama", "run", "llama3"});
        facts->arguments.insert(800, {"sleep", "serve"});
        facts->arguments.insert(850, {"python", "-m", "open_webui", "serve"});
    }
    // How the service's server is known.
    enum class Seen {
        // Its process runs "ollama serve"; what listens on the port cannot be looked at.
        serving,
        // It listens on Ollama's port.
        listening,
        // The socket on Ollama's port is its user's, its process hidden and not one to be told by name.
        socketOnly,
    };
    // The service's server (another user's) and a client of the user's own, listed first. The client's
    // name is Ollama's too, as is a program's whose folder is named after Ollama.
    void runService(Seen seen = Seen::serving, quint16 port = 0) {
        runNamesakes();
        if (seen == Seen::socketOnly) {
            facts->listeners.insert(port, {serviceUser, std::nullopt});
            return;
        }
        processes->add(700, QStringLiteral("/usr/local/bin/ollama"));
        facts->owners.insert(700, serviceUser);
        facts->arguments.insert(700, {"/usr/local/bin/ollama", "serve"});
        if (seen == Seen::listening) {
            // The listener is what counts, whatever it was started with.
            facts->arguments[700] = {"/usr/local/bin/ollama"};
            facts->listeners.insert(port, {serviceUser, 700});
        }
    }
    // The user's own "ollama serve", run in `environment`, beside the namesakes.
    void runOwnServer(const QProcessEnvironment& environment) {
        runNamesakes();
        processes->add(700, QStringLiteral("/usr/local/bin/ollama"));
        facts->owners.insert(700, facts->self);
        facts->arguments.insert(700, {"ollama", "serve"});
        facts->environments.insert(700, environment);
    }
    // The server's process ends; the namesakes go on.
    void stopServer() {
        processes->pids.removeAll(700);
        processes->processes.remove(700);
        facts->owners.remove(700);
        facts->arguments.remove(700);
        facts->environments.remove(700);
        facts->listeners.clear();
    }
    std::unique_ptr<DetectionEngine> engine(LiveDetectionOptions options) {
        options.processSource = processes;
        options.ollamaServer = facts;
        // Ollama's known system store is below the home, as /usr/share/ollama/.ollama/models is below "/".
        options.systemRoot = home.path();
        return makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));
    }

    TemporaryHome home;
    std::shared_ptr<FakeProcessSource> processes = std::make_shared<FakeProcessSource>();
    std::shared_ptr<FakeOllamaServerFacts> facts = std::make_shared<FakeOllamaServerFacts>();
    InMemoryUserDefaults defaults;
    FakeClock clock;
};

// An Ollama store at `folder` of the home holding `tags` (model:tag), each with a manifest naming the
// weights blob of `digest`, which the store holds; gives the blob's path.
QString writeOllamaStore(TemporaryHome& home, const QString& folder, const QStringList& tags,
                         const QString& digest = weightsDigest) {
    for (const QString& tag : tags) {
        const QJsonObject layer{
            {QStringLiteral("mediaType"), QStringLiteral("application/vnd.ollama.image.model")},
            {QStringLiteral("digest"), QStringLiteral("sha256:") + digest},
            {QStringLiteral("size"), modelBytes}};
        const QJsonObject config{
            {QStringLiteral("mediaType"), QStringLiteral("application/vnd.docker.container.image.v1+json")},
            {QStringLiteral("digest"), QStringLiteral("sha256:") + QString(64, QLatin1Char('c'))},
            {QStringLiteral("size"), 485}};
        home.writeFile(folder + QStringLiteral("/manifests/registry.ollama.ai/library/") +
                           QString(tag).replace(QLatin1Char(':'), QLatin1Char('/')),
                       QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 2},
                                                 {QStringLiteral("config"), config},
                                                 {QStringLiteral("layers"), QJsonArray{layer}}})
                           .toJson(QJsonDocument::Compact));
    }
    return home.writeSparseFile(folder + QStringLiteral("/blobs/sha256-") + digest, modelBytes);
}

const DetectedModel* modelWithID(const EngineSnapshot& snapshot, const QString& id) {
    for (const DetectedModel& model : snapshot.models) {
        if (model.id == id)
            return &model;
    }
    return nullptr;
}

// This machine's process table cut down to the processes a test started.
class StartedProcesses : public ProcessSource {
public:
    explicit StartedProcesses(QList<qint32> pids) : pids_(std::move(pids)) {}
    QList<qint32> listAllPIDs() const override { return pids_; }
    QHash<qint32, QString> bundleIDsByPID(const QHash<qint32, ProcessTaskInfo>&) const override { return {}; }
    std::optional<ProcessReading> readProcess(qint32 pid) const override {
        return pids_.contains(pid) ? live_.readProcess(pid) : std::nullopt;
    }

private:
    QList<qint32> pids_;
    LiveProcessSource live_;
};

// Every Ollama model of a snapshot as "id=store", sorted: the id without "ollama/" and with the home's
// path left out, the folder of its file relative to the home ("-" for a model without a file).
QStringList ollamaCopies(const EngineSnapshot& snapshot, const TemporaryHome& home) {
    QStringList listed;
    for (const DetectedModel& model : snapshot.models) {
        if (model.runtime != Runtime::ollama)
            continue;
        QString id = model.id.mid(QStringLiteral("ollama/").size());
        id.replace(home.path() + QLatin1Char('/'), QString());
        const QString store = model.diskPath ? model.diskPath->section(QStringLiteral("/blobs/"), 0, 0).mid(home.path().size() + 1)
                                             : QStringLiteral("-");
        listed.append(id + QLatin1Char('=') + store);
    }
    listed.sort();
    return listed;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

QStringList ollamaModelIDs(const EngineSnapshot& snapshot) {
    QStringList ids;
    for (const DetectedModel& model : snapshot.models) {
        if (model.runtime == Runtime::ollama)
            ids.append(model.id);
    }
    ids.sort();
    return ids;
}

// A real GGUF header (llama.cpp's llama vocabulary) at `relative`, grown to `size` bytes.
QString writeGGUF(TemporaryHome& home, const QString& relative, qint64 size = modelBytes) {
    const QString path = home.writeFile(relative, fixture(QStringLiteral("gguf/ggml-vocab-llama-spm.gguf")));
    QFile file(path);
    if (!file.resize(size))
        qFatal("cannot grow %s", qPrintable(path));
    return path;
}

QByteArray lmStudioModels(const QString& id, const QString& quantization, bool loaded) {
    const QJsonObject entry{
        {QStringLiteral("id"), id},
        {QStringLiteral("object"), QStringLiteral("model")},
        {QStringLiteral("type"), QStringLiteral("llm")},
        {QStringLiteral("publisher"), QStringLiteral("lmstudio-community")},
        {QStringLiteral("arch"), QStringLiteral("llama")},
        {QStringLiteral("compatibility_type"), QStringLiteral("gguf")},
        {QStringLiteral("quantization"), quantization},
        {QStringLiteral("state"), loaded ? QStringLiteral("loaded") : QStringLiteral("not-loaded")},
        {QStringLiteral("max_context_length"), 131072}};
    return QJsonDocument(QJsonObject{{QStringLiteral("object"), QStringLiteral("list")},
                                     {QStringLiteral("data"), QJsonArray{entry}}})
        .toJson(QJsonDocument::Compact);
}

// An Ollama manifest whose model layer is the shared weights blob.
QByteArray manifest() {
    const QJsonObject layer{{QStringLiteral("mediaType"), QStringLiteral("application/vnd.ollama.image.model")},
                            {QStringLiteral("digest"), QStringLiteral("sha256:") + weightsDigest},
                            {QStringLiteral("size"), modelBytes}};
    return QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 2},
                                     {QStringLiteral("layers"), QJsonArray{layer}}})
        .toJson(QJsonDocument::Compact);
}

// /api/tags listing `names`, each with its own manifest digest (which names no blob, as Ollama sends).
QByteArray tags(const QStringList& names) {
    QJsonArray models;
    for (qsizetype i = 0; i < names.size(); ++i) {
        models.append(QJsonObject{{QStringLiteral("name"), names.at(i)},
                                  {QStringLiteral("model"), names.at(i)},
                                  {QStringLiteral("size"), modelBytes},
                                  {QStringLiteral("digest"), QString(64, QLatin1Char('0' + char(i + 1)))}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("models"), models}}).toJson(QJsonDocument::Compact);
}

QList<const DetectedModel*> modelsAt(const EngineSnapshot& snapshot, const QString& path) {
    QList<const DetectedModel*> found;
    for (const DetectedModel& model : snapshot.models) {
        if (model.diskPath == path)
            found.append(&model);
    }
    return found;
}

} // namespace

Q_DECLARE_METATYPE(ServiceMachine::Seen)

class LiveDetectionEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A tag copied or re-tagged shares its weights with the original; both are models of their own.
    void ollamaTagsSharingWeightsStaySeparate() {
        TemporaryHome home;
        const QString blob =
            home.writeSparseFile(QStringLiteral(".ollama/models/blobs/sha256-") + weightsDigest, modelBytes);
        const QString library = QStringLiteral(".ollama/models/manifests/registry.ollama.ai/library/");
        home.writeFile(library + QStringLiteral("llama3/latest"), manifest());
        home.writeFile(library + QStringLiteral("llama3/8b"), manifest());
        home.writeFile(library + QStringLiteral("mine/latest"), manifest());
        TestHttpServer ollama;
        ollama.setRoute(QStringLiteral("/api/ps"), {200, fixture(QStringLiteral("ollama/api-ps-empty.json"))});
        ollama.setRoute(QStringLiteral("/api/tags"),
                        {200, tags({QStringLiteral("llama3:latest"), QStringLiteral("llama3:8b"),
                                    QStringLiteral("mine:latest")})});

        LiveDetectionOptions options = quietOptions();
        options.ollamaBaseURL = ollama.url(QStringLiteral("/"));
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));
        for (int scan = 0; scan < 10; ++scan) {
            const EngineSnapshot snapshot = engine->snapshot().result();
            QStringList ids;
            for (const DetectedModel* model : modelsAt(snapshot, blob))
                ids.append(model->id);
            QCOMPARE(ids, (QStringList{QStringLiteral("ollama/llama3:8b"), QStringLiteral("ollama/llama3:latest"),
                                       QStringLiteral("ollama/mine:latest")}));
        }
    }

    // LM Studio's older Linux home is also one of the GGUF scanner's folders; LM Studio answers last (its
    // server is slow and then says nothing useful), yet its record is the one kept, every time.
    void aFileFoundByLMStudioAndTheGGUFScannerKeepsOneIdentity() {
        TemporaryHome home;
        const QString file = home.writeSparseFile(
            QStringLiteral(".cache/lm-studio/models/publisher/repo/model-Q4_K_M.gguf"), modelBytes);
        TestHttpServer lmStudio;
        TestHttpServer::Route slowFailure(500);
        slowFailure.delay = 20ms;
        lmStudio.setFallback(slowFailure);

        LiveDetectionOptions options = quietOptions();
        options.lmStudioBaseURL = lmStudio.url(QStringLiteral("/"));
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));
        QSet<QString> identities;
        for (int scan = 0; scan < 50; ++scan) {
            const EngineSnapshot snapshot = engine->snapshot().result();
            const QList<const DetectedModel*> found = modelsAt(snapshot, file);
            QCOMPARE(found.size(), 1);
            QVERIFY2(found.first()->id.startsWith(QLatin1String("lm_studio/")), qPrintable(found.first()->id));
            QCOMPARE(found.first()->runtime, Runtime::lmStudio);
            identities.insert(found.first()->id + QLatin1Char('|') + found.first()->name);
        }
        QCOMPARE(identities.size(), 1);
    }

    // The engine as start-up builds it gathers the facts of every model's file with the scan, so nothing
    // on the main thread has to look at the file again.
    void modelsCarryTheFactsOfTheirFiles() {
        TemporaryHome home;
        const QString file = home.writeSparseFile(QStringLiteral("store/family-Q4_K_M.gguf"), modelBytes);
        home.makeLink(QStringLiteral("models"), home.path(QStringLiteral("store")));
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), quietOptions());
        const EngineSnapshot snapshot = engine->snapshot().result();
        const QList<const DetectedModel*> found = modelsAt(snapshot, paths::resolved(file));
        QCOMPARE(found.size(), 1);
        struct stat status {};
        QCOMPARE(::stat(paths::nativeBytes(file).constData(), &status), 0);
        QCOMPARE(found.first()->fileFacts,
                 std::optional(ModelFileFacts{paths::resolved(file), std::nullopt,
                                              FileIdentity{quint64(status.st_dev), quint64(status.st_ino)}}));
    }

    // Two Ollama tags of one weights blob stay two models, and carry one file identity, so the on-disk
    // total (first run, Reclaim Space's "from", Applications) takes the blob once.
    void tagsOfOneBlobAreOneFileOnDisk() {
        TemporaryHome home;
        const QString blob = writeOllamaStore(home, QStringLiteral(".ollama/models"),
                                              {QStringLiteral("llama3:8b"), QStringLiteral("llama3:latest")});
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), quietOptions());
        const EngineSnapshot snapshot = engine->snapshot().result();
        const DetectedModel* first = modelWithID(snapshot, QStringLiteral("ollama/llama3:8b"));
        const DetectedModel* second = modelWithID(snapshot, QStringLiteral("ollama/llama3:latest"));
        QVERIFY(first && second);
        QCOMPARE(first->diskPath, blob);
        QCOMPARE(second->diskPath, blob);
        QVERIFY(first->fileFacts && first->fileFacts->identity);
        QCOMPARE(second->fileFacts->identity, first->fileFacts->identity);
        QCOMPARE(onDiskTotal(snapshot.models), *first->diskSize);
    }

    // The shipped list knows where the applications keep their models on Linux and by which desktop-file
    // ids the desktop knows them.
    void theShippedListFindsApplicationsInTheirLinuxFolders() {
        TemporaryHome home;
        home.writeSparseFile(QStringLiteral(".local/share/nomic.ai/GPT4All/Llama-3.2-3B-Q4_0.gguf"), 10);
        home.writeSparseFile(
            QStringLiteral(".var/app/io.gpt4all.gpt4all/data/nomic.ai/GPT4All/Phi-3-mini-Q4_0.gguf"), 10);
        home.writeSparseFile(QStringLiteral(".local/share/Jan/data/models/qwen/qwen-7b-q4.gguf"), 10);
        const KnownAppRegistry registry = KnownAppRegistry::load();
        const BundledModelScanner scanner = BundledModelScanner::withLayout(registry, home.layout());

        const QList<DetectedModel> bundled = scanner.scan();
        const QList<std::pair<QString, QString>> expected = {
            {QStringLiteral("bundled/com.nomic.gpt4all/Llama-3.2-3B-Q4_0.gguf"), QStringLiteral("com.nomic.gpt4all")},
            {QStringLiteral("bundled/com.nomic.gpt4all/Phi-3-mini-Q4_0.gguf"), QStringLiteral("com.nomic.gpt4all")},
            {QStringLiteral("bundled/jan.ai.app/qwen-7b-q4.gguf"), QStringLiteral("jan.ai.app")},
        };
        for (const auto& [id, owner] : expected) {
            const DetectedModel* model = findModel(bundled, id);
            QVERIFY2(model, qPrintable(id));
            QCOMPARE(model->ownerBundleID, owner);
        }
        // Their folders are claimed, so the unclaimed scan does not report them a second time.
        QVERIFY(scanner.scanUnclaimed().isEmpty());

        // LM Studio's model folders, the new and the old Linux home.
        home.makeFolder(QStringLiteral(".lmstudio/models"));
        home.makeFolder(QStringLiteral(".cache/lm-studio/models"));
        const auto lmStudio = registry.appForBundleID(QStringLiteral("ai.elementlabs.lmstudio"));
        QVERIFY(lmStudio);
        QStringList lmStudioFolders;
        for (const QString& subpath : lmStudio->modelSubpaths)
            lmStudioFolders += scanner.expandSubpath(subpath);
        QCOMPARE(lmStudioFolders, (QStringList{home.path(QStringLiteral(".lmstudio/models")),
                                               home.path(QStringLiteral(".cache/lm-studio/models"))}));
        // Ollama's system service keeps its store as another user, outside the home folder.
        QCOMPARE(registry.appForBundleID(QStringLiteral("com.electron.ollama"))->systemModelFolders,
                 QStringList{QStringLiteral("/usr/share/ollama/.ollama/models")});

        // The desktop knows them by their desktop-file ids: running, and installed when a model names them.
        FakeApplicationWorkspace workspace;
        workspace.running = {{QStringLiteral("lm-studio"), QStringLiteral("lm-studio"), 40, std::nullopt}};
        workspace.installed.insert(QStringLiteral("io.gpt4all.gpt4all"),
                                   QStringLiteral("/var/lib/flatpak/exports/share/applications/io.gpt4all.gpt4all.desktop"));
        const QList<DetectedApp> running = registry.runningApps({}, workspace);
        QCOMPARE(running.size(), 1);
        QCOMPARE(running.first().bundleID, QStringLiteral("ai.elementlabs.lmstudio"));
        QCOMPARE(running.first().name, QStringLiteral("LM Studio"));
        const QList<DetectedApp> installed = registry.installedApps(bundled, running, workspace);
        QCOMPARE(installed.size(), 1);
        QCOMPARE(installed.first().bundleID, QStringLiteral("com.nomic.gpt4all"));
        QCOMPARE(installed.first().installURL,
                 QStringLiteral("/var/lib/flatpak/exports/share/applications/io.gpt4all.gpt4all.desktop"));
    }

    // A FIFO where a runtime keeps a small file (an MLX model's config, a Hugging Face snapshot's config
    // behind its link, a repository's reference, Buzz's sharing file, an application's model config, an
    // Ollama manifest, LM Studio's index, a GGUF file, a desktop entry) is read by nobody: scan after scan
    // finishes with the ordinary model beside them.
    void fifosWhereRuntimesKeepFilesLeaveScansGoing() {
        TemporaryHome home;
        home.writeFile(QStringLiteral(".cache/mlx/good-model/config.json"),
                       R"({"model_type": "llama", "quantization": {"bits": 4, "group_size": 64}})");
        home.writeSparseFile(QStringLiteral(".cache/mlx/good-model/model.safetensors"), modelBytes);
        const QString good = home.path(QStringLiteral(".cache/mlx/good-model"));

        QStringList fifos;
        fifos << makeFifo(home.path(QStringLiteral(".cache/mlx/stuck-model/config.json")));
        home.writeSparseFile(QStringLiteral(".cache/mlx/stuck-model/model.safetensors"), modelBytes);
        const QString repository = QStringLiteral(".cache/huggingface/hub/models--org--stuck/");
        fifos << makeFifo(home.path(repository + QStringLiteral("blobs/") + weightsDigest));
        home.makeLink(repository + QStringLiteral("snapshots/rev/config.json"),
                      QStringLiteral("../../blobs/") + weightsDigest);
        home.writeSparseFile(repository + QStringLiteral("snapshots/rev/model.safetensors"), modelBytes);
        fifos << makeFifo(home.path(repository + QStringLiteral("refs/main")));
        fifos << makeFifo(home.layout().applicationSupportDirectory() + QLatin1Char('/') + BuzzAdapter::bundleID() +
                          QStringLiteral("/mesh-sharing.json"));
        fifos << makeFifo(home.path(QStringLiteral(".local/share/Vendor/models/m/config.json")));
        home.writeSparseFile(QStringLiteral(".local/share/Vendor/models/m/weights.safetensors"), modelBytes);
        fifos << makeFifo(home.path(QStringLiteral(".ollama/models/manifests/registry.ollama.ai/library/stuck/latest")));
        fifos << makeFifo(home.path(QStringLiteral(".cache/lm-studio/models/publisher/repo/stuck.gguf")));
        fifos << makeFifo(home.path(QStringLiteral(".local/share/applications/org.example.Stuck.desktop")));

        LiveDetectionOptions options = quietOptions();
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));
        QList<QFuture<EngineSnapshot>> scans;
        QVERIFY2(returnsWithoutWaitingOnFifos(fifos,
                                              [&] {
                                                  for (int scan = 0; scan < 2; ++scan) {
                                                      scans.append(engine->snapshot());
                                                      scans.last().waitForFinished();
                                                  }
                                              }),
                 "a scan waited on a FIFO");
        for (const QFuture<EngineSnapshot>& scan : std::as_const(scans)) {
            QCOMPARE(scan.resultCount(), 1);
            QCOMPARE(modelsAt(scan.result(), good).size(), 1);
        }
    }

    // Other programs' stores in the data folder are walked by neither the unclaimed scan nor the GGUF
    // scanner; an ordinary application's folder beside them is.
    void dataFolderStoresAreNeverWalked_data() {
        QTest::addColumn<QString>("store");
        for (const QString& name : folders::WalkExclusions::dataFolderStores())
            QTest::newRow(qPrintable(name)) << name;
    }
    void dataFolderStoresAreNeverWalked() {
        QFETCH(QString, store);
        TemporaryHome home;
        const QString data = QStringLiteral(".local/share/");
        home.writeSparseFile(data + store + QStringLiteral("/layers/m/weights.safetensors"), modelBytes);
        home.writeSparseFile(data + store + QStringLiteral("/layers/model.gguf"), modelBytes);
        home.writeSparseFile(data + QStringLiteral("Vendor/models/m/weights.safetensors"), modelBytes);
        const QString loose = home.writeSparseFile(data + QStringLiteral("Vendor/model.gguf"), modelBytes);

        const BundledModelScanner scanner = BundledModelScanner::withLayout(KnownAppRegistry(), home.layout());
        QStringList unclaimed;
        for (const DetectedModel& model : scanner.scanUnclaimed())
            unclaimed.append(model.id);
        QCOMPARE(unclaimed, QStringList{QStringLiteral("app-support/Vendor/m")});
        QStringList ggufFiles;
        for (const DetectedModel& model : GGUFScanner::withDefaults(home.layout(), {}).detect({}).models)
            ggufFiles.append(*model.diskPath);
        QCOMPARE(ggufFiles, QStringList{loose});
    }

    // Ollama as Linux installs it: a system service running as its own user. The store its server uses
    // is that user's (or the OLLAMA_MODELS it runs with), whatever the user's own folder holds and
    // whatever other processes are named; its models get their files and sizes from there and the store
    // is named as another user's. The server is known by the socket it listens on, or by its running
    // "ollama serve". A tag also in the user's own folder is a model there too: the service's copy keeps
    // the plain id where its store is the system store (the one the unit names), else the user's does.
    void aSystemServiceServesFromItsUsersStore_data() {
        // Folders relative to the home; "-" for an environment that cannot be read or a unit that is
        // not installed.
        QTest::addColumn<QString>("serverModels");
        QTest::addColumn<QString>("unitModels");
        QTest::addColumn<QString>("store");
        QTest::addColumn<ServiceMachine::Seen>("seen");
        const auto serving = ServiceMachine::Seen::serving;
        QTest::newRow("its user's home") << ""
                                         << "-"
                                         << "service/.ollama/models" << serving;
        QTest::newRow("its environment's OLLAMA_MODELS") << "srv/ollama"
                                                         << "data/ollama"
                                                         << "srv/ollama" << serving;
        QTest::newRow("environment closed: the unit's") << "-"
                                                        << "data/ollama"
                                                        << "data/ollama" << serving;
        QTest::newRow("environment closed, no unit") << "-"
                                                     << "-"
                                                     << "service/.ollama/models" << serving;
        QTest::newRow("environment closed, the unit sets no folder") << "-"
                                                                     << ""
                                                                     << "service/.ollama/models" << serving;
        QTest::newRow("the listener, its environment's OLLAMA_MODELS")
            << "srv/ollama"
            << "data/ollama"
            << "srv/ollama" << ServiceMachine::Seen::listening;
        QTest::newRow("the listener, environment closed") << "-"
                                                          << "-"
                                                          << "service/.ollama/models"
                                                          << ServiceMachine::Seen::listening;
        QTest::newRow("only the socket: the unit's") << "-"
                                                     << "data/ollama"
                                                     << "data/ollama" << ServiceMachine::Seen::socketOnly;
        QTest::newRow("only the socket: its user's home") << "-"
                                                          << "-"
                                                          << "service/.ollama/models"
                                                          << ServiceMachine::Seen::socketOnly;
    }
    void aSystemServiceServesFromItsUsersStore() {
        QFETCH(QString, serverModels);
        QFETCH(QString, unitModels);
        QFETCH(QString, store);
        QFETCH(ServiceMachine::Seen, seen);
        ServiceMachine machine;
        TemporaryHome& home = machine.home;
        TestHttpServer ollama;
        ollama.setRoute(QStringLiteral("/api/ps"),
                        {200, fixture(QStringLiteral("ollama/api-ps-empty.json"))});
        ollama.setRoute(QStringLiteral("/api/tags"), {200, tags({QStringLiteral("llama3:latest")})});
        machine.runService(seen, ollama.port());
        // The user's own folder holds the same tag; the service does not serve from it.
        const QString ownBlob = writeOllamaStore(home, QStringLiteral(".ollama/models"), {QStringLiteral("llama3:latest")});
        const QString blob = writeOllamaStore(home, store, {QStringLiteral("llama3:latest")});
        if (serverModels != QLatin1String("-")) {
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("HOME"), home.path(QStringLiteral("service")));
            if (!serverModels.isEmpty())
                environment.insert(QStringLiteral("OLLAMA_MODELS"), home.path(serverModels));
            machine.facts->environments.insert(700, environment);
        }
        if (unitModels != QLatin1String("-")) {
            QProcessEnvironment unit;
            unit.insert(QStringLiteral("OLLAMA_HOST"), QStringLiteral("0.0.0.0"));
            if (!unitModels.isEmpty())
                unit.insert(QStringLiteral("OLLAMA_MODELS"), home.path(unitModels));
            machine.facts->unit = unit;
        }
        LiveDetectionOptions options = quietOptions();
        options.ollamaBaseURL = ollama.url(QStringLiteral("/"));
        const auto engine = machine.engine(std::move(options));

        const EngineSnapshot snapshot = engine->snapshot().result();
        const QString plain = QStringLiteral("ollama/llama3:latest");
        const QString ownStore = paths::standardized(home.path(QStringLiteral(".ollama/models")));
        const bool systemStore = store == unitModels;
        const DetectedModel* model =
            modelWithID(snapshot, systemStore ? plain : plain + QLatin1Char('@') + paths::standardized(home.path(store)));
        QVERIFY(model);
        QCOMPARE(model->diskPath, blob);
        QCOMPARE(model->diskSize, quint64(modelBytes));
        QCOMPARE(model->ownerBundleID, QStringLiteral("ai.ollama"));
        const DetectedModel* own = modelWithID(snapshot, systemStore ? plain + QLatin1Char('@') + ownStore : plain);
        QVERIFY(own);
        QCOMPARE(own->diskPath, ownBlob);
        QCOMPARE(snapshot.otherUsersStores,
                 (QList<OtherUsersModelStore>{
                     {home.path(store), QStringLiteral("ollama"), Runtime::ollama, true}}));
    }

    // With the service stopped its models are still on disk: the known system store (or the one the
    // unit names) is listed beside the user's own, each model with its file and size. A tag in both
    // keeps its plain id in the system store, as while the service serves it. The same holds when a
    // server answers whose process cannot be seen, and whatever processes of the user's mention Ollama
    // in their names.
    void withoutAServerProcessTheSystemStoreIsListedBesideTheUsersOwn_data() {
        QTest::addColumn<QString>("unitModels");
        QTest::addColumn<QString>("systemStore");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("namesakes");
        QTest::newRow("known folder, service stopped") << "-"
                                                       << "usr/share/ollama/.ollama/models" << false << false;
        QTest::newRow("the unit's folder, service stopped") << "var/lib/ollama"
                                                            << "var/lib/ollama" << false << false;
        QTest::newRow("known folder, a server answers") << "-"
                                                        << "usr/share/ollama/.ollama/models" << true << false;
        QTest::newRow("namesakes, service stopped") << "-"
                                                    << "usr/share/ollama/.ollama/models" << false << true;
        QTest::newRow("namesakes, a server answers") << "var/lib/ollama"
                                                     << "var/lib/ollama" << true << true;
    }
    void withoutAServerProcessTheSystemStoreIsListedBesideTheUsersOwn() {
        QFETCH(QString, unitModels);
        QFETCH(QString, systemStore);
        QFETCH(bool, answers);
        QFETCH(bool, namesakes);
        ServiceMachine machine;
        TemporaryHome& home = machine.home;
        if (namesakes)
            machine.runNamesakes();
        const QString ownDigest = QString(64, QLatin1Char('b'));
        const QString own = writeOllamaStore(home, QStringLiteral(".ollama/models"),
                                             {QStringLiteral("mine:latest")}, ownDigest);
        const QString system = writeOllamaStore(
            home, systemStore, {QStringLiteral("llama3:latest"), QStringLiteral("mine:latest")});
        if (unitModels != QLatin1String("-")) {
            QProcessEnvironment unit;
            unit.insert(QStringLiteral("OLLAMA_MODELS"), home.path(unitModels));
            machine.facts->unit = unit;
        }
        TestHttpServer ollama;
        ollama.setRoute(QStringLiteral("/api/ps"),
                        {200, fixture(QStringLiteral("ollama/api-ps-empty.json"))});
        ollama.setRoute(QStringLiteral("/api/tags"),
                        {200, tags({QStringLiteral("llama3:latest"), QStringLiteral("mine:latest")})});
        LiveDetectionOptions options = quietOptions();
        if (answers)
            options.ollamaBaseURL = ollama.url(QStringLiteral("/"));
        const auto engine = machine.engine(std::move(options));

        const EngineSnapshot snapshot = engine->snapshot().result();
        const DetectedModel* llama = modelWithID(snapshot, QStringLiteral("ollama/llama3:latest"));
        const DetectedModel* mine = modelWithID(snapshot, QStringLiteral("ollama/mine:latest"));
        QVERIFY(llama && mine);
        QCOMPARE(llama->diskPath, system);
        QCOMPARE(mine->diskPath, system);
        // As the server reports it: the weights and the config together when read from the manifest.
        QCOMPARE(llama->diskSize, quint64(answers ? modelBytes : modelBytes + 485));
        QCOMPARE(snapshot.otherUsersStores,
                 (QList<OtherUsersModelStore>{
                     {home.path(systemStore), QStringLiteral("ollama"), Runtime::ollama, true}}));
        // While nothing answers, the user's own copy of the tag is listed too, under an id of its store;
        // an answer stands for both stores.
        const DetectedModel* copy = modelWithID(
            snapshot, QStringLiteral("ollama/mine:latest@") + paths::standardized(home.path(QStringLiteral(".ollama/models"))));
        QCOMPARE(copy != nullptr, !answers);
        if (copy)
            QCOMPARE(copy->diskPath, own);
        QCOMPARE(ollamaModelIDs(snapshot).size(), answers ? 2 : 3);
    }

    // While a server answers for its store, every store of the user's own (their ~/.ollama/models, the
    // OLLAMA_MODELS of their environment) is listed beside it from the disk: each model once with its
    // store's file, the server's tags as the server says. A tag in several stores keeps its plain id in
    // the user's own (their OLLAMA_MODELS first), where it is also when no server runs, and is named by
    // its store elsewhere. A store the server serves itself, by any name, is listed once.
    void theUsersOwnStoresAreListedBesideTheServers_data() {
        // Who runs the server, and the folder its environment names ("" for none: its user's own).
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("serverModels");
        // The OLLAMA_MODELS of this program's environment ("" for none).
        QTest::addColumn<QString>("ownModels");
        // Every Ollama model as "id=store" (see ollamaCopies).
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a system service beside the user's own folder")
            << "service" << "" << ""
            << QStringList{QStringLiteral("llama3:latest@service/.ollama/models=service/.ollama/models"),
                           QStringLiteral("phi3:latest=service/.ollama/models"),
                           QStringLiteral("mine:latest=.ollama/models"),
                           QStringLiteral("llama3:latest=.ollama/models")};
        QTest::newRow("a system service beside the user's OLLAMA_MODELS and own folder")
            << "service" << "" << "mine/models"
            << QStringList{QStringLiteral("llama3:latest@service/.ollama/models=service/.ollama/models"),
                           QStringLiteral("phi3:latest=service/.ollama/models"),
                           QStringLiteral("tiny:latest=mine/models"),
                           QStringLiteral("llama3:latest=mine/models"),
                           QStringLiteral("mine:latest=.ollama/models"),
                           QStringLiteral("llama3:latest@.ollama/models=.ollama/models")};
        QTest::newRow("the user's server on another folder")
            << "self" << "served/models" << ""
            << QStringList{QStringLiteral("llama3:latest@served/models=served/models"),
                           QStringLiteral("phi3:latest=served/models"),
                           QStringLiteral("mine:latest=.ollama/models"),
                           QStringLiteral("llama3:latest=.ollama/models")};
        QTest::newRow("the user's server on the user's own folder")
            << "self" << "" << "mine/models"
            << QStringList{QStringLiteral("llama3:latest@.ollama/models=.ollama/models"),
                           QStringLiteral("phi3:latest=.ollama/models"),
                           QStringLiteral("tiny:latest=mine/models"),
                           QStringLiteral("llama3:latest=mine/models")};
        QTest::newRow("the user's server on the user's own folder by another name")
            << "self" << "linked" << ""
            << QStringList{QStringLiteral("llama3:latest=linked"), QStringLiteral("phi3:latest=linked")};
    }
    void theUsersOwnStoresAreListedBesideTheServers() {
        QFETCH(QString, server);
        QFETCH(QString, serverModels);
        QFETCH(QString, ownModels);
        QFETCH(QStringList, expected);
        ServiceMachine machine;
        TemporaryHome& home = machine.home;
        const bool service = server == QLatin1String("service");
        // The server's store by the name the server knows it by.
        const QString served = !serverModels.isEmpty() ? serverModels
                               : service               ? QStringLiteral("service/.ollama/models")
                                                       : QStringLiteral(".ollama/models");
        if (serverModels == QLatin1String("linked"))
            home.makeLink(QStringLiteral("linked"), home.makeFolder(QStringLiteral(".ollama/models")));
        writeOllamaStore(home, served, {QStringLiteral("llama3:latest"), QStringLiteral("phi3:latest")});
        if (served != QLatin1String(".ollama/models") && serverModels != QLatin1String("linked"))
            writeOllamaStore(home, QStringLiteral(".ollama/models"),
                             {QStringLiteral("llama3:latest"), QStringLiteral("mine:latest")},
                             QString(64, QLatin1Char('b')));
        if (!ownModels.isEmpty())
            writeOllamaStore(home, ownModels, {QStringLiteral("llama3:latest"), QStringLiteral("tiny:latest")},
                             QString(64, QLatin1Char('e')));

        QProcessEnvironment serverEnvironment;
        serverEnvironment.insert(QStringLiteral("HOME"), service ? home.path(QStringLiteral("service")) : home.path());
        if (!serverModels.isEmpty())
            serverEnvironment.insert(QStringLiteral("OLLAMA_MODELS"), home.path(serverModels));
        if (service) {
            machine.runService();
        } else {
            machine.runNamesakes();
            machine.processes->add(700, QStringLiteral("/usr/local/bin/ollama"));
            machine.facts->owners.insert(700, machine.facts->self);
            machine.facts->arguments.insert(700, {"ollama", "serve"});
        }
        machine.facts->environments.insert(700, serverEnvironment);
        TestHttpServer ollama;
        ollama.setRoute(QStringLiteral("/api/ps"), {200, fixture(QStringLiteral("ollama/api-ps-empty.json"))});
        ollama.setRoute(QStringLiteral("/api/tags"),
                        {200, tags({QStringLiteral("llama3:latest"), QStringLiteral("phi3:latest")})});
        LiveDetectionOptions options = quietOptions();
        options.ollamaBaseURL = ollama.url(QStringLiteral("/"));
        if (!ownModels.isEmpty()) {
            QProcessEnvironment own;
            own.insert(QStringLiteral("OLLAMA_MODELS"), home.path(ownModels));
            options.environment = own;
        }
        const auto engine = machine.engine(std::move(options));

        for (int scan = 0; scan < 2; ++scan) {
            const EngineSnapshot snapshot = engine->snapshot().result();
            for (const DetectedModel& model : snapshot.models) {
                if (model.runtime != Runtime::ollama)
                    continue;
                QVERIFY2(model.diskPath, qPrintable(model.id));
                // The user's own copies can be offered for reclaim like any file of theirs.
                QVERIFY(model.diskSize);
                QVERIFY(model.fileFacts && !model.fileFacts->otherUsersStoreReason);
            }
            QCOMPARE(ollamaCopies(snapshot, home), sorted(expected));
            const QList<OtherUsersModelStore> otherUsers =
                service ? QList<OtherUsersModelStore>{{home.path(served), QStringLiteral("ollama"), Runtime::ollama, true}}
                        : QList<OtherUsersModelStore>{};
            QCOMPARE(snapshot.otherUsersStores, otherUsers);
        }
    }

    // While the user's own server answers, the system service's store, which the user can read, is listed
    // from the disk beside the server's: each model once with its store's file, the store named with its
    // owner. A store reached by two names is listed once.
    void theSystemStoreIsListedBesideTheUsersOwnServer_data() {
        // The OLLAMA_MODELS the server runs with ("" for none: ~/.ollama/models), relative to the home;
        // "shared" is a link to the system store.
        QTest::addColumn<QString>("serverModels");
        // What the server answers with, and every Ollama model as "id=store" (see ollamaCopies).
        QTest::addColumn<QStringList>("served");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the server on the home store")
            << "" << QStringList{QStringLiteral("llama3:latest"), QStringLiteral("mine:latest")}
            << QStringList{QStringLiteral("llama3:latest=.ollama/models"), QStringLiteral("mine:latest=.ollama/models"),
                           QStringLiteral("phi3:latest=usr/share/ollama/.ollama/models"),
                           QStringLiteral("gemma:2b=usr/share/ollama/.ollama/models")};
        QTest::newRow("the server on its own OLLAMA_MODELS")
            << "served/models" << QStringList{QStringLiteral("tiny:latest")}
            << QStringList{QStringLiteral("tiny:latest=served/models"), QStringLiteral("llama3:latest=.ollama/models"),
                           QStringLiteral("mine:latest=.ollama/models"),
                           QStringLiteral("phi3:latest=usr/share/ollama/.ollama/models"),
                           QStringLiteral("gemma:2b=usr/share/ollama/.ollama/models")};
        QTest::newRow("the server on the system store by another name")
            << "shared" << QStringList{QStringLiteral("phi3:latest"), QStringLiteral("gemma:2b")}
            << QStringList{QStringLiteral("llama3:latest=.ollama/models"), QStringLiteral("mine:latest=.ollama/models"),
                           QStringLiteral("phi3:latest=shared"), QStringLiteral("gemma:2b=shared")};
    }
    void theSystemStoreIsListedBesideTheUsersOwnServer() {
        QFETCH(QString, serverModels);
        QFETCH(QStringList, served);
        QFETCH(QStringList, expected);
        ServiceMachine machine;
        TemporaryHome& home = machine.home;
        const QString system = QStringLiteral("usr/share/ollama/.ollama/models");
        writeOllamaStore(home, QStringLiteral(".ollama/models"), {QStringLiteral("llama3:latest"), QStringLiteral("mine:latest")});
        writeOllamaStore(home, system, {QStringLiteral("phi3:latest"), QStringLiteral("gemma:2b")},
                         QString(64, QLatin1Char('b')));
        if (serverModels == QLatin1String("shared"))
            home.makeLink(serverModels, home.path(system));
        else if (!serverModels.isEmpty())
            writeOllamaStore(home, serverModels, {QStringLiteral("tiny:latest")}, QString(64, QLatin1Char('e')));
        QProcessEnvironment serverEnvironment;
        serverEnvironment.insert(QStringLiteral("HOME"), home.path());
        if (!serverModels.isEmpty())
            serverEnvironment.insert(QStringLiteral("OLLAMA_MODELS"), home.path(serverModels));
        machine.runOwnServer(serverEnvironment);
        TestHttpServer ollama;
        ollama.setRoute(QStringLiteral("/api/ps"), {200, fixture(QStringLiteral("ollama/api-ps-empty.json"))});
        ollama.setRoute(QStringLiteral("/api/tags"), {200, tags(served)});
        LiveDetectionOptions options = quietOptions();
        options.ollamaBaseURL = ollama.url(QStringLiteral("/"));
        const auto engine = machine.engine(std::move(options));

        for (int scan = 0; scan < 2; ++scan) {
            const EngineSnapshot snapshot = engine->snapshot().result();
            QCOMPARE(ollamaCopies(snapshot, home), sorted(expected));
            QCOMPARE(snapshot.otherUsersStores,
                     (QList<OtherUsersModelStore>{{home.path(system), QStringLiteral("ollama"), Runtime::ollama, true}}));
        }
    }

    // A model's id follows its store alone: a tag kept in two stores is two models, and neither takes the
    // other's id when a server starts or stops, so neither looks removed meanwhile and each keeps its own
    // last use. A shared tag keeps its plain id in the system store the user can read, else in the user's
    // own stores, before any other.
    void eachCopyKeepsItsIdAsTheServerComesAndGoes_data() {
        // Whose server runs ("service", on the system store, or "self"), and the OLLAMA_MODELS of the
        // user's ("" for none: ~/.ollama/models).
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("serverModels");
        QTest::addColumn<bool>("systemReadable");
        // What the server answers with; every Ollama model as "id=store" (see ollamaCopies) while it runs
        // and once it has stopped.
        QTest::addColumn<QStringList>("served");
        QTest::addColumn<QStringList>("whileUp");
        QTest::addColumn<QStringList>("whileDown");
        const QStringList bothStores{QStringLiteral("llama3:latest=usr/share/ollama/.ollama/models"),
                                     QStringLiteral("phi3:latest=usr/share/ollama/.ollama/models"),
                                     QStringLiteral("mine:latest=.ollama/models"),
                                     QStringLiteral("llama3:latest@.ollama/models=.ollama/models")};
        QTest::newRow("the service on the system store")
            << "service" << "" << true << QStringList{QStringLiteral("llama3:latest"), QStringLiteral("phi3:latest")}
            << bothStores << bothStores;
        QTest::newRow("the service on a system store the user cannot read")
            << "service" << "" << false << QStringList{QStringLiteral("llama3:latest"), QStringLiteral("phi3:latest")}
            << QStringList{QStringLiteral("llama3:latest=.ollama/models"), QStringLiteral("mine:latest=.ollama/models"),
                           QStringLiteral("llama3:latest@usr/share/ollama/.ollama/models=-"),
                           QStringLiteral("phi3:latest=-")}
            << QStringList{QStringLiteral("llama3:latest=.ollama/models"), QStringLiteral("mine:latest=.ollama/models")};
        QTest::newRow("the user's server on the home store")
            << "self" << "" << true << QStringList{QStringLiteral("llama3:latest"), QStringLiteral("mine:latest")}
            << bothStores << bothStores;
        QTest::newRow("the user's server on its own OLLAMA_MODELS")
            << "self" << "served/models" << true
            << QStringList{QStringLiteral("llama3:latest"), QStringLiteral("tiny:latest")}
            << bothStores + QStringList{QStringLiteral("llama3:latest@served/models=served/models"),
                                        QStringLiteral("tiny:latest=served/models")}
            << bothStores;
    }
    void eachCopyKeepsItsIdAsTheServerComesAndGoes() {
        QFETCH(QString, server);
        QFETCH(QString, serverModels);
        QFETCH(bool, systemReadable);
        QFETCH(QStringList, served);
        QFETCH(QStringList, whileUp);
        QFETCH(QStringList, whileDown);
        ServiceMachine machine;
        TemporaryHome& home = machine.home;
        // The service user's home is where Ollama's installer puts it.
        machine.facts->accounts[serviceUser].homeDirectory = home.path(QStringLiteral("usr/share/ollama"));
        if (!systemReadable)
            machine.facts->unreadable.insert(home.path(QStringLiteral("usr/share/ollama")));
        writeOllamaStore(home, QStringLiteral("usr/share/ollama/.ollama/models"),
                         {QStringLiteral("llama3:latest"), QStringLiteral("phi3:latest")});
        writeOllamaStore(home, QStringLiteral(".ollama/models"), {QStringLiteral("llama3:latest"), QStringLiteral("mine:latest")},
                         QString(64, QLatin1Char('b')));
        if (!serverModels.isEmpty())
            writeOllamaStore(home, serverModels, {QStringLiteral("llama3:latest"), QStringLiteral("tiny:latest")},
                             QString(64, QLatin1Char('e')));
        QProcessEnvironment serverEnvironment;
        serverEnvironment.insert(QStringLiteral("HOME"), home.path());
        if (!serverModels.isEmpty())
            serverEnvironment.insert(QStringLiteral("OLLAMA_MODELS"), home.path(serverModels));
        TestHttpServer ollama;
        LiveDetectionOptions options = quietOptions();
        options.ollamaBaseURL = ollama.url(QStringLiteral("/"));
        const auto engine = machine.engine(std::move(options));

        // Each copy (its store and name) by the id it was listed under, and each id by its copy.
        QHash<QString, QString> idOfCopy;
        QHash<QString, QString> copyOfID;
        for (const bool up : {true, false, true}) {
            if (up) {
                if (server == QLatin1String("service"))
                    machine.runService();
                else
                    machine.runOwnServer(serverEnvironment);
                ollama.setRoute(QStringLiteral("/api/ps"), {200, fixture(QStringLiteral("ollama/api-ps-empty.json"))});
                ollama.setRoute(QStringLiteral("/api/tags"), {200, tags(served)});
            } else {
                machine.stopServer();
                ollama.setRoute(QStringLiteral("/api/ps"), {404});
                ollama.setRoute(QStringLiteral("/api/tags"), {404});
            }
            const EngineSnapshot snapshot = engine->snapshot().result();
            for (const DetectedModel& model : snapshot.models) {
                if (model.runtime != Runtime::ollama)
                    continue;
                const QString copy = model.diskPath.value_or(QStringLiteral("-")).section(QStringLiteral("/blobs/"), 0, 0) +
                                     QLatin1Char('|') + model.name;
                QCOMPARE(idOfCopy.value(copy, model.id), model.id);
                QCOMPARE(copyOfID.value(model.id, copy), copy);
                idOfCopy.insert(copy, model.id);
                copyOfID.insert(model.id, copy);
            }
            QCOMPARE(ollamaCopies(snapshot, home), sorted(up ? whileUp : whileDown));
        }
    }

    // A real program whose folder is named after Ollama (notes, a web interface's Python) is no server:
    // the system service's models stay listed beside the user's own, while the name still shows Ollama
    // as running.
    void aProgramInAFolderNamedAfterOllamaLeavesTheServicesModelsListed() {
        TemporaryHome home;
        writeOllamaStore(home, QStringLiteral(".ollama/models"), {QStringLiteral("mine:latest")},
                         QString(64, QLatin1Char('b')));
        writeOllamaStore(home, QStringLiteral("usr/share/ollama/.ollama/models"),
                         {QStringLiteral("llama3:latest"), QStringLiteral("phi3:latest")});
        const QString program = home.path(QStringLiteral("ollama-notes/sleep"));
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        QProcess namesake;
        namesake.setProgram(program);
        namesake.setArguments({QStringLiteral("60")});
        namesake.setProcessEnvironment(QProcessEnvironment());
        namesake.start();
        QVERIFY(namesake.waitForStarted(10'000));
        const auto stop = qScopeGuard([&] {
            namesake.kill();
            namesake.waitForFinished(10'000);
        });

        // This machine's own answers about the program; no unit is installed.
        FakeClock clock;
        LiveOllamaServerFacts::Options machine;
        machine.unitFolders = {home.path(QStringLiteral("etc/systemd/system"))};
        machine.asksServiceManager = false;
        LiveDetectionOptions options = quietOptions();
        options.processSource = std::make_shared<StartedProcesses>(QList{qint32(namesake.processId())});
        options.ollamaServer = std::make_shared<LiveOllamaServerFacts>(clock, machine);
        options.systemRoot = home.path();
        InMemoryUserDefaults defaults;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));

        const EngineSnapshot snapshot = engine->snapshot().result();
        QCOMPARE(ollamaModelIDs(snapshot),
                 (QStringList{QStringLiteral("ollama/llama3:latest"), QStringLiteral("ollama/mine:latest"),
                              QStringLiteral("ollama/phi3:latest")}));
        const auto ollama = std::find_if(snapshot.apps.begin(), snapshot.apps.end(), [](const DetectedApp& app) {
            return app.bundleID == QStringLiteral("ai.ollama");
        });
        QVERIFY(ollama != snapshot.apps.end());
        QVERIFY(ollama->isRunning);
        QCOMPARE(ollama->pid, qint32(namesake.processId()));
    }

    // The server is the process that listens on Ollama's port, found through its socket in the tcp
    // tables and its open files, not the first process that runs Ollama's program: its store is the one
    // listed. Everything is read from a /proc below the test's own root.
    void theProcessListeningOnOllamasPortIsTheServer_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("127.0.0.1") << QByteArray("127.0.0.1");
        QTest::newRow("every IPv4 address") << QByteArray("0.0.0.0");
        QTest::newRow("every address") << QByteArray("::");
        QTest::newRow("127.0.0.1 as an IPv6 address") << QByteArray("::ffff:127.0.0.1");
    }
    void theProcessListeningOnOllamasPortIsTheServer() {
        QFETCH(QByteArray, address);
        TemporaryHome home;
        const QString served = writeOllamaStore(home, QStringLiteral("served"), {QStringLiteral("llama3:latest")});
        writeOllamaStore(home, QStringLiteral("other"), {QStringLiteral("llama3:latest")},
                         QString(64, QLatin1Char('d')));
        TestHttpServer ollama;
        ollama.setRoute(QStringLiteral("/api/ps"), {200, fixture(QStringLiteral("ollama/api-ps-empty.json"))});
        ollama.setRoute(QStringLiteral("/api/tags"), {200, tags({QStringLiteral("llama3:latest")})});

        // Two servers of the user's: the first listed listens elsewhere.
        const uid_t self = ::geteuid();
        FakeProcTree proc(home.path(QStringLiteral("proc")));
        proc.addProcess(500, self, {"/usr/local/bin/ollama", "serve"},
                        {"OLLAMA_MODELS=" + QFile::encodeName(home.path(QStringLiteral("other")))}, {4343});
        proc.addListener("127.0.0.1", quint16(ollama.port() == 65535 ? 65534 : ollama.port() + 1), self, 4343);
        proc.addProcess(600, self, {"/opt/ollama/bin/ollama", "serve"},
                        {"HOME=/nowhere", "OLLAMA_MODELS=" + QFile::encodeName(home.path(QStringLiteral("served")))},
                        {4242});
        proc.addListener(address, ollama.port(), self, 4242);
        auto processes = std::make_shared<FakeProcessSource>();
        processes->add(500, QStringLiteral("/usr/local/bin/ollama"));
        processes->add(600, QStringLiteral("/opt/ollama/bin/ollama"));

        LiveDetectionOptions options = quietOptions();
        options.ollamaServer.reset();
        options.processSource = processes;
        options.systemRoot = home.path();
        options.ollamaBaseURL = ollama.url(QStringLiteral("/"));
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));

        for (int scan = 0; scan < 2; ++scan) {
            const EngineSnapshot snapshot = engine->snapshot().result();
            const DetectedModel* model = modelWithID(snapshot, QStringLiteral("ollama/llama3:latest"));
            QVERIFY(model);
            QCOMPARE(model->diskPath, served);
        }
    }

    // A store of another user that cannot be read is not an empty one: every scan carries it as
    // unreadable, the diagnostics log hears of it once, and what the server says is still listed. The
    // known system store, closed too, is carried whichever server runs.
    void anUnreadableStoreIsSaidSoOnce_data() {
        QTest::addColumn<bool>("serverRuns");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("store");
        QTest::addColumn<QStringList>("models");
        QTest::newRow("service up") << true << true << "service/.ollama/models"
                                    << QStringList{QStringLiteral("ollama/llama3:latest")};
        QTest::newRow("service running, not answering")
            << true << false << "service/.ollama/models" << QStringList();
        QTest::newRow("service stopped")
            << false << false << "usr/share/ollama/.ollama/models" << QStringList();
    }
    void anUnreadableStoreIsSaidSoOnce() {
        QFETCH(bool, serverRuns);
        QFETCH(bool, answers);
        QFETCH(QString, store);
        QFETCH(QStringList, models);
        ServiceMachine machine;
        TemporaryHome& home = machine.home;
        if (serverRuns)
            machine.runService();
        writeOllamaStore(home, store, {QStringLiteral("llama3:latest")});
        // The service's home is closed to others, as useradd makes it on many systems.
        machine.facts->unreadable.insert(home.path(QStringLiteral("service")));
        machine.facts->unreadable.insert(home.path(QStringLiteral("usr/share/ollama")));
        TestHttpServer ollama;
        ollama.setRoute(QStringLiteral("/api/ps"),
                        {200, fixture(QStringLiteral("ollama/api-ps-empty.json"))});
        ollama.setRoute(QStringLiteral("/api/tags"), {200, tags({QStringLiteral("llama3:latest")})});
        LiveDetectionOptions options = quietOptions();
        if (answers)
            options.ollamaBaseURL = ollama.url(QStringLiteral("/"));
        QStringList logged;
        QMutex loggedMutex;
        options.diagnosticsLog = [&](const QString& line) {
            const QMutexLocker lock(&loggedMutex);
            logged.append(line);
        };
        const auto engine = machine.engine(std::move(options));

        QStringList closed{home.path(QStringLiteral("usr/share/ollama/.ollama/models"))};
        if (!closed.contains(home.path(store)))
            closed.append(home.path(store));
        for (int scan = 0; scan < 3; ++scan) {
            const EngineSnapshot snapshot = engine->snapshot().result();
            QStringList carried;
            for (const OtherUsersModelStore& other : snapshot.otherUsersStores) {
                QCOMPARE(other, (OtherUsersModelStore{other.path, QStringLiteral("ollama"), Runtime::ollama, false}));
                carried.append(other.path);
            }
            QCOMPARE(sorted(carried), sorted(closed));
            QStringList ollamaModels;
            for (const DetectedModel& model : snapshot.models) {
                if (model.runtime == Runtime::ollama) {
                    ollamaModels.append(model.id);
                    // Known from the server, with its size, but no file to show or move.
                    QVERIFY(!model.diskPath);
                    QCOMPARE(model.diskSize, quint64(modelBytes));
                }
            }
            QCOMPARE(ollamaModels, models);
        }
        QCOMPARE(logged.size(), closed.size());
        for (const QString& folder : std::as_const(closed)) {
            QVERIFY2(std::any_of(logged.begin(), logged.end(), [&](const QString& line) { return line.contains(folder); }),
                     qPrintable(folder));
        }
    }

    // Files another user really owns (made so when the test runs as root) are rated as that user's by
    // the rule the reclaim planner and the Trash ask, with the owner named.
    void theSystemStoresFilesAreAnotherUsers() {
        if (::geteuid() != 0)
            QSKIP("Making files of another user needs root.");
        ServiceMachine machine;
        TemporaryHome& home = machine.home;
        const QString storeFolder = QStringLiteral("usr/share/ollama/.ollama/models");
        const QString blob = writeOllamaStore(home, storeFolder, {QStringLiteral("llama3:latest")});
        const uid_t nobody = 65534;
        QDirIterator entries(home.path(QStringLiteral("usr/share/ollama")),
                             QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        QVERIFY(::chown(QFile::encodeName(home.path(QStringLiteral("usr/share/ollama"))).constData(), nobody,
                        nobody) == 0);
        while (entries.hasNext())
            QVERIFY(::lchown(QFile::encodeName(entries.next()).constData(), nobody, nobody) == 0);
        // The real owners, no stand-ins.
        machine.facts->folderOwners.clear();
        struct passwd* entry = ::getpwuid(nobody);
        const QString ownerName = entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("#65534");
        machine.facts->accounts.insert(nobody, {ownerName, QStringLiteral("/nonexistent")});
        LiveDetectionOptions options = quietOptions();
        const auto engine = machine.engine(std::move(options));

        const EngineSnapshot snapshot = engine->snapshot().result();
        const DetectedModel* model = modelWithID(snapshot, QStringLiteral("ollama/llama3:latest"));
        QVERIFY(model);
        QCOMPARE(model->diskPath, blob);
        QCOMPARE(snapshot.otherUsersStores.size(), 1);
        QCOMPARE(snapshot.otherUsersStores.first().ownerName, ownerName);
        const std::optional<QString> reason = otherUsersStoreReason(*model->diskPath);
        QVERIFY(reason);
        QVERIFY2(reason->contains(ownerName), qPrintable(*reason));
    }

    // LM Studio without its index file: the server's record of a file gets the file, and the file scan's
    // record of it merges in, so the file is listed once, as LM Studio's. Two quantizations of one
    // model are told apart by the one the server names.
    void lmStudioWithoutItsIndexKeepsOneRecordWithTheFile_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("withIndex");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("old home, no index, loaded") << ".cache/lm-studio/models" << false << true;
        QTest::newRow("old home, no index, not loaded") << ".cache/lm-studio/models" << false << false;
        QTest::newRow("old home, with index") << ".cache/lm-studio/models" << true << true;
        QTest::newRow("new home, no index") << ".lmstudio/models" << false << true;
    }
    void lmStudioWithoutItsIndexKeepsOneRecordWithTheFile() {
        QFETCH(QString, folder);
        QFETCH(bool, withIndex);
        QFETCH(bool, loaded);
        TemporaryHome home;
        const QString repository = folder + QStringLiteral("/lmstudio-community/Llama-3.2-1B-Instruct-GGUF/");
        const QString file =
            writeGGUF(home, repository + QStringLiteral("Llama-3.2-1B-Instruct-Q4_K_M.gguf"));
        writeGGUF(home, repository + QStringLiteral("Llama-3.2-1B-Instruct-Q8_0.gguf"));
        if (withIndex) {
            const QJsonObject entry{
                {QStringLiteral("indexedModelIdentifier"),
                 QStringLiteral(
                     "lmstudio-community/Llama-3.2-1B-Instruct-GGUF/Llama-3.2-1B-Instruct-Q4_K_M.gguf")},
                {QStringLiteral("defaultIdentifier"), QStringLiteral("llama-3.2-1b-instruct")},
                {QStringLiteral("concreteModelDirAbsolutePath"), home.path(repository)},
                {QStringLiteral("sizeBytes"), modelBytes},
                {QStringLiteral("format"), QStringLiteral("gguf")}};
            home.writeFile(
                QStringLiteral(".lmstudio/.internal/model-index-cache.json"),
                QJsonDocument(QJsonObject{{QStringLiteral("models"), QJsonArray{entry}}}).toJson());
        }
        TestHttpServer lmStudio;
        lmStudio.setRoute(
            QStringLiteral("/api/v0/models"),
            {200, lmStudioModels(QStringLiteral("llama-3.2-1b-instruct"), QStringLiteral("Q4_K_M"), loaded)});
        LiveDetectionOptions options = quietOptions();
        options.lmStudioBaseURL = lmStudio.url(QStringLiteral("/"));
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));

        for (int scan = 0; scan < 3; ++scan) {
            const EngineSnapshot snapshot = engine->snapshot().result();
            const QList<const DetectedModel*> found = modelsAt(snapshot, file);
            QCOMPARE(found.size(), 1);
            const DetectedModel& model = *found.first();
            QCOMPARE(model.id, QStringLiteral("lm_studio/llama-3.2-1b-instruct"));
            QCOMPARE(model.isLoaded, loaded);
            QCOMPARE(model.diskSize, quint64(modelBytes));
            QCOMPARE(model.ownerBundleID, QStringLiteral("ai.elementlabs.lmstudio"));
            QVERIFY(!modelWithID(snapshot, GGUFScanner::modelID(file)));
            // No other record stands for the model without a file.
            for (const DetectedModel& other : snapshot.models)
                QVERIFY2(other.id == model.id || other.diskPath, qPrintable(other.id));
        }
    }

    // GPT4All installed as a Flatpak keeps its models in its sandbox's data folder, which no file scan
    // walks; its model shows the same header fields as the native install's.
    void gpt4AllAsAFlatpakShowsWhatItsFilesHeaderSays() {
        TemporaryHome home;
        const QString native =
            writeGGUF(home, QStringLiteral(".local/share/nomic.ai/GPT4All/Llama-3.2-3B-Q4_0.gguf"));
        const QString flatpak = writeGGUF(
            home, QStringLiteral(".var/app/io.gpt4all.gpt4all/data/nomic.ai/GPT4All/Llama-3.2-1B-Q4_0.gguf"));
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), quietOptions());

        const EngineSnapshot snapshot = engine->snapshot().result();
        const QList<const DetectedModel*> nativeModels = modelsAt(snapshot, native);
        const QList<const DetectedModel*> flatpakModels = modelsAt(snapshot, flatpak);
        QCOMPARE(nativeModels.size(), 1);
        QCOMPARE(flatpakModels.size(), 1);
        const auto fields = [](const DetectedModel& model) {
            return QStringList{model.name,
                               model.architecture.value_or(QStringLiteral("-")),
                               model.quantization.value_or(QStringLiteral("-")),
                               QString::number(model.contextLength.value_or(-1)),
                               QString::number(model.parameterCount.value_or(-1)),
                               storedValue(model.format),
                               model.ownerBundleID.value_or(QStringLiteral("-")),
                               QString::number(model.diskSize.value_or(0))};
        };
        QCOMPARE(fields(*flatpakModels.first()), fields(*nativeModels.first()));
        QCOMPARE(flatpakModels.first()->architecture, QStringLiteral("llama"));
        QCOMPARE(flatpakModels.first()->contextLength, 4096);
        QCOMPARE(flatpakModels.first()->ownerBundleID, QStringLiteral("com.nomic.gpt4all"));
    }
};

QTEST_GUILESS_MAIN(LiveDetectionEngineTest)
#include "tst_LiveDetectionEngine.moc"
