// The application's detection engine as start-up builds it (makeLiveDetectionEngine), over a temporary
// home in the Linux layout, with real servers standing in for the runtimes: what it reports must hold
// from one scan to the next.

#include "adapters/BundledModelScanner.h"
#include "adapters/GGUFScanner.h"
#include "adapters/LiveDetectionEngine.h"
#include "detection/KnownAppRegistry.h"
#include "platform/UserDefaults.h"

#include "../detection/DetectionTestData.h"
#include "../detection/FakeApplicationWorkspace.h"
#include "../detection/FakeProcessSource.h"
#include "FakeClock.h"
#include "StrangeEntries.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

// Above the engine's default minimum model size.
constexpr qint64 modelBytes = 200LL * 1024 * 1024;

const QString weightsDigest = QString(64, QLatin1Char('a'));

// Options that ask no server but the ones a test starts, read no GPU and see no processes.
LiveDetectionOptions quietOptions() {
    LiveDetectionOptions options;
    options.processSource = std::make_shared<FakeProcessSource>();
    options.workspace = std::make_shared<FakeApplicationWorkspace>();
    options.environment = QProcessEnvironment();
    options.ollamaBaseURL = std::nullopt;
    options.lmStudioBaseURL = std::nullopt;
    options.buzzBaseURL = std::nullopt;
    options.buzzStatusBaseURL = std::nullopt;
    options.readsGPU = false;
    return options;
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

class LiveDetectionEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A tag copied or re-tagged shares its weights with the original; both are models of their own.
    void ollamaTagsSharingWeightsStaySeparate() {
        TemporaryHome home(TemporaryHome::Style::Xdg);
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
        TemporaryHome home(TemporaryHome::Style::Xdg);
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

    // The shipped list knows where the applications keep their models on Linux and by which desktop-file
    // ids the desktop knows them.
    void theShippedListFindsApplicationsInTheirLinuxFolders() {
        TemporaryHome home(TemporaryHome::Style::Xdg);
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
        TemporaryHome home(TemporaryHome::Style::Xdg);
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
        TemporaryHome home(TemporaryHome::Style::Xdg);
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
};

QTEST_GUILESS_MAIN(LiveDetectionEngineTest)
#include "tst_LiveDetectionEngine.moc"
