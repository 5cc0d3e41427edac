// A model folder that stops answering (a network or FUSE folder whose server is gone blocks its readers
// in the kernel), met by the application's detection engine over a temporary home: the samples go on
// with the processes and the servers' models, the folder is named as not answering and said once in the
// diagnostics log, and what lies in it comes back once it answers again.

#include "adapters/GGUFScanner.h"
#include "adapters/LiveDetectionEngine.h"
#include "detection/FolderWalkGate.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include "../detection/DetectionTestData.h"
#include "../detection/FakeProcessSource.h"
#include "FakeClock.h"
#include "FakeOllamaServerFacts.h"
#include "QuietDetectionOptions.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QtTest/QtTest>

#include <atomic>
#include <future>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

// Above the engine's default minimum model size.
constexpr qint64 modelBytes = 200LL * 1024 * 1024;
const QString weightsDigest = QString(64, QLatin1Char('a'));

// Long enough for a walk of a small home on a loaded machine under the sanitizers; the scan's own limit
// far above it, so a scan that waited on a folder that hangs would come back without a snapshot.
constexpr std::chrono::milliseconds walkTimeLimit = 2s;
constexpr std::chrono::milliseconds scanTimeLimit = 20s;

// A folder that hangs until the test lets it go, and how often something went into it.
struct Hang {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>>(0);

    void letGo() { release.set_value(); }
};

// Another user's server whose store is on a folder that hangs: asking whether the folder is there waits
// until the test lets it go.
class ServerFactsWithHangingStore : public FakeOllamaServerFacts {
public:
    ServerFactsWithHangingStore(QString store, std::shared_future<void> released)
        : store_(std::move(store)), released_(std::move(released)) {}

    Folder folder(const QString& path) const override {
        if (paths::standardized(path) == store_)
            released_.wait();
        return FakeOllamaServerFacts::folder(path);
    }

private:
    QString store_;
    std::shared_future<void> released_;
};

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

struct Machine {
    Machine() {
        processes->add(4242, QStringLiteral("/usr/bin/python3"));
        ollama.setRoute(QStringLiteral("/api/ps"),
                        {200, json({{QStringLiteral("models"),
                                     QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("llama3:8b")},
                                                            {QStringLiteral("size"), modelBytes}}}}})});
        ollama.setRoute(QStringLiteral("/api/tags"),
                        {200, json({{QStringLiteral("models"),
                                     QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("llama3:8b")},
                                                            {QStringLiteral("size"), modelBytes},
                                                            {QStringLiteral("digest"),
                                                             QStringLiteral("sha256:") + weightsDigest}}}}})});
        lmStudio.setRoute(QStringLiteral("/api/v0/models"),
                          {200, json({{QStringLiteral("data"),
                                       QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("pub/m")},
                                                              {QStringLiteral("state"), QStringLiteral("loaded")}}}}})});
    }

    DetectionEngine::Parts parts() {
        LiveDetectionOptions options = quietDetectionOptions();
        options.processSource = processes;
        options.ollamaServer = ollamaServer;
        options.ollamaBaseURL = ollama.url(QStringLiteral("/"));
        options.lmStudioBaseURL = lmStudio.url(QStringLiteral("/"));
        options.walkTimeLimit = walkTimeLimit;
        options.diagnosticsLog = [lines = log](const QString& line) {
            QMutexLocker lock(&lines->mutex);
            lines->lines.append(line);
        };
        DetectionEngine::Parts parts = makeLiveDetectionParts(clock, home.layout(), std::move(options));
        parts.scanTimeLimit = scanTimeLimit;
        return parts;
    }
    QStringList logLines() const {
        QMutexLocker lock(&log->mutex);
        return log->lines;
    }

    TemporaryHome home;
    std::shared_ptr<FakeOllamaServerFacts> ollamaServer = std::make_shared<FakeOllamaServerFacts>();
    std::shared_ptr<FakeProcessSource> processes = std::make_shared<FakeProcessSource>();
    TestHttpServer ollama;
    TestHttpServer lmStudio;
    InMemoryUserDefaults defaults;
    FakeClock clock;
    struct Log {
        QMutex mutex;
        QStringList lines;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

// One scan, which must deliver.
EngineSnapshot scanOnce(DetectionEngine& engine) {
    QFuture<EngineSnapshot> scan = engine.snapshot();
    scan.waitForFinished();
    if (scan.resultCount() == 0)
        return EngineSnapshot::empty();
    return scan.result();
}

const DetectedModel* modelAt(const EngineSnapshot& snapshot, const QString& path) {
    for (const DetectedModel& model : snapshot.models) {
        if (model.diskPath == path)
            return &model;
    }
    return nullptr;
}

bool holdsProcess(const EngineSnapshot& snapshot, qint32 pid) {
    return std::any_of(snapshot.processes.begin(), snapshot.processes.end(),
                       [pid](const ProcessSample& process) { return process.id == pid; });
}

} // namespace

class HungFolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A folder below one of the file scan's roots stops answering as the walk lists it.
    void aFolderThatHangsHoldsUpNothingElse() {
        Machine machine;
        TemporaryHome& home = machine.home;
        const QString local = home.writeSparseFile(QStringLiteral("models/local.gguf"), modelBytes);
        const QString remote = home.writeSparseFile(QStringLiteral("models/nas/remote.gguf"), modelBytes);
        const QString other = home.writeSparseFile(QStringLiteral("Documents/models/other.gguf"), modelBytes);
        const QString root = paths::resolved(home.path(QStringLiteral("models")));
        const QString hungFolder = root + QStringLiteral("/nas");

        // The file scan lists folders through a lister that blocks in the hung folder until let go.
        Hang hang;
        DetectionEngine::Parts parts = machine.parts();
        const PlatformLayout& layout = home.layout();
        parts.ggufScanner = [&layout, gate = parts.folderWalks, hungFolder, released = hang.released,
                             entered = hang.entered](const QStringList& watched) {
            const GGUFScanner::Lister lister = [hungFolder, released, entered](folders::WalkFolder& folder,
                                                                                const QString& path,
                                                                                folders::ListingCache* cache) {
                if (path == hungFolder) {
                    ++*entered;
                    released.wait();
                }
                return folder.entries(cache, folders::EntrySelection::modelCandidates);
            };
            return std::make_shared<GGUFScanner>(GGUFScanner::defaultFolders(layout) + watched,
                                                 GGUFScanner::defaultMaxDepth, GGUFScanner::defaultExclusions(layout),
                                                 nullptr, gate, lister);
        };
        DetectionEngine engine(machine.defaults, machine.clock, std::move(parts));

        // Every sample while it hangs: the processes, the servers' models and the other folders, on time;
        // the hung root named; nothing of it listed, and it is not walked again.
        for (int sample = 0; sample < 2; ++sample) {
            const EngineSnapshot snapshot = scanOnce(engine);
            QVERIFY2(!snapshot.isPlaceholder(), "the scan waited on the folder and was abandoned");
            QVERIFY(holdsProcess(snapshot, 4242));
            const DetectedModel* loaded = findModel(snapshot.models, QStringLiteral("ollama/llama3:8b"));
            QVERIFY(loaded && loaded->isLoaded);
            QVERIFY(findModel(snapshot.models, QStringLiteral("lm_studio/pub/m")));
            QVERIFY(modelAt(snapshot, other));
            QVERIFY(!modelAt(snapshot, local));
            QVERIFY(!modelAt(snapshot, remote));
            QCOMPARE(snapshot.notAnsweringFolders, QStringList{root});
            QCOMPARE(hang.entered->load(), 1);
        }
        // Said once.
        const QStringList lines = machine.logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(root) && lines.first().contains(QLatin1String("did not answer")),
                 qPrintable(lines.first()));

        // Once it answers, its files are back, and a later hang would be said again.
        hang.letGo();
        EngineSnapshot answered;
        QTRY_VERIFY_WITH_TIMEOUT((answered = scanOnce(engine), modelAt(answered, local) && modelAt(answered, remote)),
                                 10'000);
        QVERIFY(answered.notAnsweringFolders.isEmpty());
        QVERIFY(hang.entered->load() >= 2);
        QCOMPARE(machine.logLines().size(), 1);
    }

    // Twenty folders on dead mounts, and a folder that answers, its first walk coming only once they are
    // all held up (a folder added meanwhile): the healthy folder's models stay listed in every sample and it
    // is never named for the others, while each folder that hangs holds one thread and is named itself.
    void manyFoldersThatHangHideNoOther() {
        Machine machine;
        TemporaryHome& home = machine.home;
        const QString healthy = paths::standardized(home.path(QStringLiteral("healthy")));
        QStringList stuck;
        for (int index = 0; index < 20; ++index) {
            const QString folder = QStringLiteral("stuck%1").arg(index);
            home.writeSparseFile(folder + QStringLiteral("/m.gguf"), modelBytes);
            stuck << paths::resolved(home.path(folder));
        }

        // Held for the whole test: every listing inside a stuck folder blocks until it ends.
        Hang hang;
        DetectionEngine::Parts parts = machine.parts();
        const PlatformLayout& layout = home.layout();
        parts.ggufScanner = [&layout, gate = parts.folderWalks, roots = stuck + QStringList{healthy}, stuck,
                             released = hang.released, entered = hang.entered](const QStringList&) {
            const GGUFScanner::Lister lister = [stuck, released, entered](folders::WalkFolder& folder,
                                                                          const QString& path,
                                                                          folders::ListingCache* cache) {
                if (std::any_of(stuck.begin(), stuck.end(),
                                [&](const QString& root) { return paths::isSameOrInside(path, root); })) {
                    ++*entered;
                    released.wait();
                }
                return folder.entries(cache, folders::EntrySelection::modelCandidates);
            };
            return std::make_shared<GGUFScanner>(roots, GGUFScanner::defaultMaxDepth,
                                                 GGUFScanner::defaultExclusions(layout), nullptr, gate,
                                                 lister);
        };
        DetectionEngine engine(machine.defaults, machine.clock, std::move(parts));

        QStringList named = stuck;
        named.sort();
        QString kept;
        for (int sample = 0; sample < 4; ++sample) {
            if (sample == 1)
                kept = home.writeSparseFile(QStringLiteral("healthy/kept.gguf"), modelBytes);
            const EngineSnapshot snapshot = scanOnce(engine);
            QVERIFY2(!snapshot.isPlaceholder(), "the scan waited on the folders and was abandoned");
            QVERIFY2(sample == 0 || modelAt(snapshot, kept), qPrintable(QStringLiteral("sample %1").arg(sample)));
            QVERIFY(!snapshot.notAnsweringFolders.contains(healthy));
            // Only the folders that hang are named, each of them.
            QCOMPARE(snapshot.notAnsweringFolders, named);
            // Each is walked once, however many samples follow: the threads they hold stay few.
            QCOMPARE(hang.entered->load(), int(stuck.size()));
        }
        hang.letGo();
    }

    // A runtime's store whose walk is held up: the server's models come all the same, without their
    // files; a model known only from its files is left out. The store is held up by a walk of the test's
    // through the engine's gate, as a scan's own walk would be.
    void aStoreThatHangsLeavesTheServersModelsWithoutTheirFiles_data() {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("listedMeanwhile");
        QTest::newRow("Ollama's store") << QStringLiteral(".ollama/models") << QStringLiteral("ollama/llama3:8b")
                                        << QStringLiteral(".ollama/models/blobs/sha256-") + weightsDigest << true;
        QTest::newRow("LM Studio's models") << QStringLiteral(".lmstudio/models") << QStringLiteral("lm_studio/pub/m")
                                            << QStringLiteral(".lmstudio/models/pub/m.gguf") << true;
        QTest::newRow("an MLX cache") << QStringLiteral(".mlx") << QStringLiteral("mlx/Qwen3-4bit")
                                      << QStringLiteral(".mlx/Qwen3-4bit") << false;
    }
    void aStoreThatHangsLeavesTheServersModelsWithoutTheirFiles() {
        QFETCH(QString, store);
        QFETCH(QString, id);
        QFETCH(QString, file);
        QFETCH(bool, listedMeanwhile);
        Machine machine;
        TemporaryHome& home = machine.home;
        home.writeSparseFile(QStringLiteral(".ollama/models/blobs/sha256-") + weightsDigest, modelBytes);
        home.writeSparseFile(QStringLiteral(".lmstudio/models/pub/m.gguf"), modelBytes);
        home.writeFile(QStringLiteral(".mlx/Qwen3-4bit/config.json"), R"({"quantization":{"bits":4}})");
        home.writeSparseFile(QStringLiteral(".mlx/Qwen3-4bit/model.safetensors"), modelBytes);
        const QString folder = home.path(store);
        const QString path = home.path(file);

        DetectionEngine::Parts parts = machine.parts();
        const std::shared_ptr<FolderWalkGate> gate = parts.folderWalks;
        DetectionEngine engine(machine.defaults, machine.clock, std::move(parts));
        const EngineSnapshot before = scanOnce(engine);
        QVERIFY(findModel(before.models, id));
        QCOMPARE(findModel(before.models, id)->diskPath, std::optional(path));

        Hang hang;
        const auto holdUp = [released = hang.released](const QString&) {
            released.wait();
            return 0;
        };
        QCOMPARE(gate->walkEach<int>({folder}, holdUp), QList<std::optional<int>>{std::nullopt});
        for (int sample = 0; sample < 2; ++sample) {
            const EngineSnapshot snapshot = scanOnce(engine);
            QVERIFY(!snapshot.isPlaceholder());
            QVERIFY(holdsProcess(snapshot, 4242));
            QCOMPARE(snapshot.notAnsweringFolders, QStringList{folder});
            const DetectedModel* model = findModel(snapshot.models, id);
            QCOMPARE(model != nullptr, listedMeanwhile);
            if (model)
                QVERIFY(!model->diskPath);
            // The other runtimes' are there, with their files.
            QVERIFY(std::any_of(snapshot.models.begin(), snapshot.models.end(),
                                [&](const DetectedModel& other) { return other.id != id && other.diskPath; }));
        }

        hang.letGo();
        EngineSnapshot answered;
        QTRY_VERIFY_WITH_TIMEOUT(
            (answered = scanOnce(engine), findModel(answered.models, id) && findModel(answered.models, id)->diskPath == path),
            10'000);
        QVERIFY(answered.notAnsweringFolders.isEmpty());
    }

    // The system service's store, on a folder that hangs when asked whether it is there: the server's
    // models still come with every sample, and the store is named as not answering.
    void aServiceStoreThatHangsHoldsUpNothingElse() {
        Machine machine;
        const QString store = paths::standardized(machine.home.path(QStringLiteral("service/models")));
        QDir().mkpath(store);
        Hang hang;
        auto facts = std::make_shared<ServerFactsWithHangingStore>(store, hang.released);
        const uid_t service = facts->self + 1;
        facts->listeners.insert(quint16(machine.ollama.url().port()), {service, std::nullopt});
        QProcessEnvironment unit;
        unit.insert(QStringLiteral("OLLAMA_MODELS"), store);
        facts->unit = unit;
        machine.ollamaServer = facts;

        DetectionEngine engine(machine.defaults, machine.clock, machine.parts());
        for (int sample = 0; sample < 2; ++sample) {
            const EngineSnapshot snapshot = scanOnce(engine);
            QVERIFY(!snapshot.isPlaceholder());
            QVERIFY(holdsProcess(snapshot, 4242));
            QVERIFY(findModel(snapshot.models, QStringLiteral("ollama/llama3:8b")));
            QCOMPARE(snapshot.notAnsweringFolders, QStringList{store});
        }
        hang.letGo();
        EngineSnapshot answered;
        QTRY_VERIFY_WITH_TIMEOUT((answered = scanOnce(engine), answered.notAnsweringFolders.isEmpty()), 10'000);
        QVERIFY(findModel(answered.models, QStringLiteral("ollama/llama3:8b")));
    }

    // While the service's store hangs, a tag it shares with the user's own folder keeps the ids it has
    // when the store answers: the plain one for the service's copy, known from its server alone meanwhile,
    // and one naming the user's folder for theirs.
    void aSharedTagKeepsItsIdsWhileTheServicesStoreHangs() {
        Machine machine;
        TemporaryHome& home = machine.home;
        const QString store = paths::standardized(home.path(QStringLiteral("service/models")));
        QDir().mkpath(store);
        const QJsonObject layer{{QStringLiteral("mediaType"), QStringLiteral("application/vnd.ollama.image.model")},
                                {QStringLiteral("digest"), QStringLiteral("sha256:") + weightsDigest},
                                {QStringLiteral("size"), modelBytes}};
        home.writeFile(QStringLiteral(".ollama/models/manifests/registry.ollama.ai/library/llama3/8b"),
                       json({{QStringLiteral("schemaVersion"), 2}, {QStringLiteral("layers"), QJsonArray{layer}}}));
        const QString own =
            home.writeSparseFile(QStringLiteral(".ollama/models/blobs/sha256-") + weightsDigest, modelBytes);
        Hang hang;
        auto facts = std::make_shared<ServerFactsWithHangingStore>(store, hang.released);
        facts->listeners.insert(quint16(machine.ollama.url().port()), {facts->self + 1, std::nullopt});
        QProcessEnvironment unit;
        unit.insert(QStringLiteral("OLLAMA_MODELS"), store);
        facts->unit = unit;
        machine.ollamaServer = facts;
        const QString ownID =
            QStringLiteral("ollama/llama3:8b@") + paths::standardized(home.path(QStringLiteral(".ollama/models")));

        DetectionEngine engine(machine.defaults, machine.clock, machine.parts());
        const auto holdsBothCopies = [&](const EngineSnapshot& snapshot) {
            const DetectedModel* service = findModel(snapshot.models, QStringLiteral("ollama/llama3:8b"));
            const DetectedModel* users = findModel(snapshot.models, ownID);
            return service && !service->diskPath && users && users->diskPath == own;
        };
        for (int sample = 0; sample < 2; ++sample) {
            const EngineSnapshot snapshot = scanOnce(engine);
            QCOMPARE(snapshot.notAnsweringFolders, QStringList{store});
            QVERIFY(holdsBothCopies(snapshot));
        }
        hang.letGo();
        EngineSnapshot answered;
        QTRY_VERIFY_WITH_TIMEOUT((answered = scanOnce(engine), answered.notAnsweringFolders.isEmpty()), 10'000);
        QVERIFY(holdsBothCopies(answered));
    }
};

QTEST_GUILESS_MAIN(HungFolderTest)
#include "tst_HungFolder.moc"
