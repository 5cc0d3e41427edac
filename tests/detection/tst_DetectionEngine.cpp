#include "detection/DetectionEngine.h"
#include "platform/UserDefaults.h"

#include "DetectionTestData.h"
#include "FakeClock.h"
#include "FakeProcessSource.h"
#include "TemporaryHome.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QtTest/QtTest>

#include <atomic>
#include <thread>

using namespace tarnwell;
using namespace std::chrono_literals;

namespace {

const QString sourcesKey = QStringLiteral("pref.detection.enabledSources");
const QString gpuKey = QStringLiteral("pref.monitoring.sampleGPUAndANE");

DetectedModel model(const QString& id, Runtime runtime = Runtime::ollama) {
    DetectedModel m;
    m.id = id;
    m.name = id.mid(id.indexOf(QLatin1Char('/')) + 1);
    m.runtime = runtime;
    return m;
}

DetectedApp app(const QString& bundleID, const QString& name, const QList<Runtime>& runtimes) {
    return testing::detectedApp(bundleID, name, runtimes);
}

QStringList ids(const QList<DetectedModel>& models) {
    return testing::modelIDs(models);
}

class FakeAdapter : public DetectionAdapter {
public:
    FakeAdapter(Runtime runtime, AdapterResult result) : runtime_(runtime), result_(std::move(result)) {}
    Runtime runtime() const override { return runtime_; }
    AdapterResult detect(const QList<ProcessSample>& processes) const override {
        ++calls;
        processesSeen = processes.size();
        if (onDetect)
            onDetect();
        return result_;
    }

    mutable std::atomic<int> calls{0};
    mutable std::atomic<qsizetype> processesSeen{-1};
    std::function<void()> onDetect;

private:
    Runtime runtime_;
    AdapterResult result_;
};

class FakeKnownApps : public KnownAppSource {
public:
    QList<DetectedApp> running;
    QList<DetectedApp> installed;
    QList<DetectedApp> runningApps(const QList<ProcessSample>&) const override { return running; }
    QList<DetectedApp> installedApps(const QList<DetectedModel>&, const QList<DetectedApp>&) const override {
        return installed;
    }
};

class FakeBundled : public BundledModelSource {
public:
    QList<DetectedModel> bundled;
    QList<DetectedModel> unclaimed;
    mutable int scans = 0;
    mutable int unclaimedScans = 0;
    QList<DetectedModel> scan() const override {
        ++scans;
        return bundled;
    }
    QList<DetectedModel> scanUnclaimed() const override {
        ++unclaimedScans;
        return unclaimed;
    }
};

class FakeOwnerGuesses : public OwnerGuessSource {
public:
    mutable int builds = 0;
    std::shared_ptr<const Index> buildIndex() const override {
        ++builds;
        return std::make_shared<Index>();
    }
    QList<DetectedModel> apply(const Index&, const QList<ProcessSample>&,
                               QList<DetectedModel> models) const override {
        for (DetectedModel& m : models) {
            if (!m.ownerBundleID)
                m.ownerGuess =
                    OwnerGuess{OwnerGuess::Source::sharedCache, std::nullopt, QStringLiteral("Cache")};
        }
        return models;
    }
};

class FakeLastUse : public LastUseRecorder {
public:
    QDateTime started = QDateTime(QDate(2025, 12, 1), QTime(8, 0), Qt::UTC);
    std::atomic<int> annotations{0};
    QList<DetectedModel> annotate(QList<DetectedModel> models, const QDateTime& time) override {
        ++annotations;
        for (DetectedModel& m : models) {
            if (m.isLoaded)
                m.lastUsed = time;
        }
        return models;
    }
    QDateTime monitoringStartedAt() const override { return started; }
};

struct Rig {
    InMemoryUserDefaults defaults;
    testing::FakeClock clock;
    std::shared_ptr<testing::FakeProcessSource> processes = std::make_shared<testing::FakeProcessSource>();
    std::shared_ptr<FakeKnownApps> knownApps = std::make_shared<FakeKnownApps>();
    std::shared_ptr<FakeBundled> bundled = std::make_shared<FakeBundled>();
    std::shared_ptr<FakeOwnerGuesses> owners = std::make_shared<FakeOwnerGuesses>();
    std::shared_ptr<FakeLastUse> lastUse = std::make_shared<FakeLastUse>();
    int gpuReads = 0;

    Rig() {
        processes->add(501, QStringLiteral("/usr/local/bin/ollama")).task = testing::taskWith(1 << 20, 0);
        processes->add(777, QStringLiteral("/usr/bin/bash")).task = testing::taskWith(1 << 16, 0);
    }

    DetectionEngine::Parts parts(AdapterList adapters = {}) {
        DetectionEngine::Parts parts;
        parts.processSource = processes;
        parts.networkAdapters = std::move(adapters);
        parts.knownApps = knownApps;
        parts.bundledModels = bundled;
        parts.ownerGuesses = owners;
        parts.lastUse = lastUse;
        parts.gpuPercent = [this]() -> std::optional<double> {
            ++gpuReads;
            return 42.5;
        };
        return parts;
    }
};

EngineSnapshot scan(DetectionEngine& engine) {
    return engine.snapshot().result();
}

} // namespace

class DetectionEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scanRunsEveryStep() {
        Rig rig;
        DetectedModel loaded = model(QStringLiteral("ollama/llama3:8b"));
        loaded.isLoaded = true;
        loaded.loadedByPID = 501;
        DetectedModel onDisk = model(QStringLiteral("ollama/llama3:8b"));
        onDisk.diskPath = QStringLiteral("/models/blob");
        onDisk.diskSize = 4'000'000'000ULL;
        AdapterResult ollamaResult;
        ollamaResult.models = {loaded, onDisk};
        DetectedApp ollamaApp = app(QStringLiteral("ai.ollama"), QStringLiteral("Ollama"), {Runtime::ollama});
        ollamaApp.modelIDs = {QStringLiteral("ollama/llama3:8b")};
        ollamaResult.apps = {ollamaApp};
        auto ollama = std::make_shared<FakeAdapter>(Runtime::ollama, ollamaResult);
        const QDateTime start = rig.clock.now();
        // A slow adapter: the snapshot's time is still the start of the scan.
        ollama->onDetect = [&rig] { rig.clock.advanceSeconds(4); };

        AdapterResult lmResult;
        lmResult.models = {model(QStringLiteral("lm_studio/qwen"), Runtime::lmStudio)};
        auto lmStudio = std::make_shared<FakeAdapter>(Runtime::lmStudio, lmResult);

        DetectedModel bundled = model(QStringLiteral("bundled/whisper"), Runtime::coreML);
        bundled.ownerBundleID = QStringLiteral("com.example.whisper");
        rig.bundled->bundled = {bundled};
        rig.bundled->unclaimed = {model(QStringLiteral("app-support/orphan"), Runtime::unknown)};
        DetectedApp runningOllama =
            app(QStringLiteral("ai.ollama"), QStringLiteral("Ollama"), {Runtime::ollama});
        runningOllama.isRunning = true;
        runningOllama.pid = 501;
        rig.knownApps->running = {runningOllama};
        rig.knownApps->installed = {
            app(QStringLiteral("com.example.whisper"), QStringLiteral("Whisperer"), {Runtime::coreML})};

        DetectionEngine engine(rig.defaults, rig.clock, rig.parts({ollama, lmStudio}));
        const EngineSnapshot snapshot = scan(engine);

        QCOMPARE(snapshot.capturedAt, start);
        QCOMPARE(snapshot.monitoringStartedAt, rig.lastUse->started);
        QCOMPARE(snapshot.processes.size(), 2);
        QCOMPARE(ollama->processesSeen.load(), 2);
        QCOMPARE(snapshot.systemGPUPercent, std::optional<double>(42.5));
        QCOMPARE(ids(snapshot.models),
                 (QStringList{QStringLiteral("app-support/orphan"), QStringLiteral("bundled/whisper"),
                              QStringLiteral("lm_studio/qwen"), QStringLiteral("ollama/llama3:8b")}));

        const DetectedModel& llama = snapshot.models.at(3);
        QVERIFY(llama.isLoaded);
        QCOMPARE(llama.loadedByPID, 501);
        QCOMPARE(llama.diskPath, QStringLiteral("/models/blob"));
        QCOMPARE(llama.ownerBundleID, QStringLiteral("ai.ollama"));
        QVERIFY(!llama.ownerGuess);
        QCOMPARE(llama.lastUsed, start);
        // No application serves LM Studio models, so it gets a guess; so does the unclaimed one.
        QVERIFY(snapshot.models.at(2).ownerGuess);
        QVERIFY(snapshot.models.at(0).ownerGuess);

        QCOMPARE(snapshot.apps.size(), 2);
        QCOMPARE(snapshot.apps.at(0).name, QStringLiteral("Ollama"));
        QVERIFY(snapshot.apps.at(0).isRunning);
        QCOMPARE(snapshot.apps.at(0).pid, 501);
        QCOMPARE(snapshot.apps.at(1).name, QStringLiteral("Whisperer"));
        QCOMPARE(snapshot.apps.at(1).modelIDs, QStringList{QStringLiteral("bundled/whisper")});
    }

    void everySourceOff() {
        Rig rig;
        rig.defaults.setValue(sourcesKey, QStringList{});
        AdapterResult result;
        result.models = {model(QStringLiteral("ollama/x"))};
        auto ollama = std::make_shared<FakeAdapter>(Runtime::ollama, result);
        rig.bundled->bundled = {model(QStringLiteral("bundled/y"), Runtime::coreML)};
        rig.knownApps->running = {
            app(QStringLiteral("ai.ollama"), QStringLiteral("Ollama"), {Runtime::ollama})};
        bool ggufMade = false;
        DetectionEngine::Parts parts = rig.parts({ollama});
        parts.ggufScanner = [&](const QStringList&) -> std::shared_ptr<const DetectionAdapter> {
            ggufMade = true;
            return nullptr;
        };
        DetectionEngine engine(rig.defaults, rig.clock, std::move(parts));
        const EngineSnapshot snapshot = scan(engine);
        QCOMPARE(ollama->calls.load(), 0);
        QVERIFY(!ggufMade);
        QCOMPARE(rig.bundled->scans, 0);
        QCOMPARE(rig.bundled->unclaimedScans, 0);
        QVERIFY(snapshot.models.isEmpty());
        QVERIFY(snapshot.apps.isEmpty());
        QCOMPARE(snapshot.processes.size(), 2);
        QCOMPARE(snapshot.capturedAt, rig.clock.now());
        QCOMPARE(snapshot.monitoringStartedAt, rig.lastUse->started);
        QVERIFY(snapshot.systemGPUPercent);
    }

    void gpuSamplingFollowsTheSetting() {
        Rig rig;
        rig.defaults.setValue(gpuKey, false);
        DetectionEngine engine(rig.defaults, rig.clock, rig.parts());
        QVERIFY(!scan(engine).systemGPUPercent);
        QCOMPARE(rig.gpuReads, 0);
        rig.defaults.setValue(gpuKey, true); // read afresh at the next scan
        QVERIFY(scan(engine).systemGPUPercent);
    }

    void withoutCollaboratorsTheirStepsAddNothing() {
        InMemoryUserDefaults defaults;
        testing::FakeClock clock;
        auto processes = std::make_shared<testing::FakeProcessSource>();
        processes->add(9, QStringLiteral("/bin/x"));
        AdapterResult result;
        result.models = {model(QStringLiteral("ollama/b")), model(QStringLiteral("ollama/a"))};
        DetectionEngine::Parts parts;
        parts.processSource = processes;
        parts.networkAdapters = {std::make_shared<FakeAdapter>(Runtime::ollama, result)};
        DetectionEngine engine(defaults, clock, std::move(parts));
        const QDateTime first = clock.now();
        EngineSnapshot snapshot = scan(engine);
        QCOMPARE(ids(snapshot.models), (QStringList{QStringLiteral("ollama/a"), QStringLiteral("ollama/b")}));
        QVERIFY(!snapshot.systemGPUPercent);
        QCOMPARE(snapshot.monitoringStartedAt, first);
        QVERIFY(!snapshot.isPlaceholder());
        clock.advanceSeconds(10);
        snapshot = scan(engine);
        // The window began with the first scan.
        QCOMPARE(snapshot.monitoringStartedAt, first);
        QCOMPARE(snapshot.capturedAt, clock.now());
    }

    // Each adapter waits for the other to start; run one after the other, the first would give up.
    void adaptersRunConcurrently() {
        Rig rig;
        QSemaphore started;
        std::atomic<bool> sawTheOther{true};
        auto waitForOther = [&] {
            started.release();
            if (!started.tryAcquire(2, 10'000))
                sawTheOther = false;
            else
                started.release(2);
        };
        auto a = std::make_shared<FakeAdapter>(Runtime::ollama, AdapterResult{});
        auto b = std::make_shared<FakeAdapter>(Runtime::mlx, AdapterResult{});
        a->onDetect = waitForOther;
        b->onDetect = waitForOther;
        DetectionEngine engine(rig.defaults, rig.clock, rig.parts({a, b}));
        scan(engine);
        QVERIFY(sawTheOther);
        QCOMPARE(a->calls.load(), 1);
        QCOMPARE(b->calls.load(), 1);
    }

    // Something outside holds a scan up for good (here its adapter never returns): past the time limit
    // the scan is given up, one line says so in the diagnostics log, and the next scan goes on while the
    // first is still held. When the first returns at last, it records nothing.
    void aScanHeldUpIsAbandonedAndTheNextGoesOn() {
        Rig rig;
        QSemaphore release;
        std::atomic<int> detections{0};
        auto adapter = std::make_shared<FakeAdapter>(Runtime::ollama, AdapterResult{{model(QStringLiteral("ollama/a"))}, {}});
        adapter->onDetect = [&] {
            if (detections++ == 0)
                release.acquire();
        };
        DetectionEngine::Parts parts = rig.parts({adapter});
        // Long enough for a scan of fakes on a busy machine, short for a test.
        parts.scanTimeLimit = 2s;
        QMutex linesMutex;
        QStringList lines;
        parts.diagnosticsLog = [&](const QString& line) {
            QMutexLocker lock(&linesMutex);
            lines.append(line);
        };
        // Without a time limit the first scan would never end: set it free after a while, so the test
        // fails instead of hanging.
        QSemaphore finished;
        std::thread watchdog([&] {
            if (!finished.tryAcquire(1, 20'000))
                release.release();
        });
        {
            DetectionEngine engine(rig.defaults, rig.clock, std::move(parts));
            QFuture<EngineSnapshot> first = engine.snapshot();
            first.waitForFinished();
            QFuture<EngineSnapshot> second = engine.snapshot();
            second.waitForFinished();
            finished.release();
            watchdog.join();
            QCOMPARE(first.resultCount(), 0);
            QCOMPARE(second.resultCount(), 1);
            QCOMPARE(ids(second.result().models), QStringList{QStringLiteral("ollama/a")});
            {
                QMutexLocker lock(&linesMutex);
                QCOMPARE(lines.size(), 1);
                QVERIFY2(lines.first().contains(QStringLiteral("abandoned")), qPrintable(lines.first()));
            }
            release.release();
        }
        QCOMPARE(rig.lastUse->annotations.load(), 1);
        QCOMPARE(detections.load(), 2);
    }

    // Quit must not wait on a scan that is held up: the engine goes at once and the scan, when it returns
    // at last, finds what it uses still there.
    void destroyingTheEngineDoesNotWaitOnAHeldUpScan() {
        Rig rig;
        QSemaphore entered;
        QSemaphore release;
        auto adapter = std::make_shared<FakeAdapter>(Runtime::ollama, AdapterResult{});
        adapter->onDetect = [&] {
            entered.release();
            release.acquire();
        };
        QSemaphore partsReleased;
        DetectionEngine::Parts parts = rig.parts({adapter});
        parts.retained = std::shared_ptr<void>(nullptr, [&partsReleased](void*) { partsReleased.release(); });
        QStringList lines;
        parts.diagnosticsLog = [&lines](const QString& line) { lines.append(line); };
        auto engine = std::make_unique<DetectionEngine>(rig.defaults, rig.clock, std::move(parts));
        QFuture<EngineSnapshot> scan = engine->snapshot();
        QVERIFY(entered.tryAcquire(1, 10'000));

        QSemaphore tornDown;
        std::thread watchdog([&] {
            if (!tornDown.tryAcquire(1, 20'000))
                release.release();
        });
        QElapsedTimer timer;
        timer.start();
        engine.reset();
        const qint64 teardownMs = timer.elapsed();
        tornDown.release();
        watchdog.join();
        QVERIFY2(teardownMs < 5'000, qPrintable(QStringLiteral("teardown took %1 ms").arg(teardownMs)));
        QVERIFY(scan.isFinished());
        QCOMPARE(scan.resultCount(), 0);
        // Closing is no failure to report.
        QVERIFY(lines.isEmpty());

        release.release();
        QVERIFY(partsReleased.tryAcquire(1, 10'000));
        QCOMPARE(rig.lastUse->annotations.load(), 0);
    }

    void unclaimedModelsAreCachedForFiveMinutes() {
        Rig rig;
        rig.bundled->unclaimed = {model(QStringLiteral("app-support/a"), Runtime::unknown)};
        DetectionEngine engine(rig.defaults, rig.clock, rig.parts());
        scan(engine);
        QCOMPARE(rig.bundled->unclaimedScans, 1);
        rig.clock.advance(299'900ms);
        QCOMPARE(ids(scan(engine).models), QStringList{QStringLiteral("app-support/a")});
        QCOMPARE(rig.bundled->unclaimedScans, 1);
        rig.clock.advance(100ms); // 300 s after the scan that filled it
        scan(engine);
        QCOMPARE(rig.bundled->unclaimedScans, 2);
        QCOMPARE(rig.bundled->scans, 3); // the bundled scan itself runs every time
        // A wall clock set back does not keep the cache alive: its age is measured monotonically.
        rig.clock.setWallTime(rig.clock.now().addDays(-2));
        rig.clock.advance(300s);
        scan(engine);
        QCOMPARE(rig.bundled->unclaimedScans, 3);
    }

    void installedAppIndexOnlyWhenSomeModelIsUnowned() {
        Rig rig;
        DetectedModel owned = model(QStringLiteral("ollama/x"));
        owned.ownerBundleID = QStringLiteral("ai.ollama");
        AdapterResult result;
        result.models = {owned};
        auto adapter = std::make_shared<FakeAdapter>(Runtime::ollama, result);
        DetectionEngine engine(rig.defaults, rig.clock, rig.parts({adapter}));
        scan(engine);
        QCOMPARE(rig.owners->builds, 0);

        rig.bundled->unclaimed = {model(QStringLiteral("app-support/u"), Runtime::unknown)};
        rig.clock.advance(300s); // renew the unclaimed cache so the unowned model shows up
        scan(engine);
        QCOMPARE(rig.owners->builds, 1);
        rig.clock.advance(299s);
        scan(engine);
        QCOMPARE(rig.owners->builds, 1);
        rig.clock.advance(1s);
        scan(engine);
        QCOMPARE(rig.owners->builds, 2);
    }

    void mergeKeepsTheLoadedRecord() {
        DetectedModel a = model(QStringLiteral("ollama/m"));
        a.name = QStringLiteral("from disk");
        a.diskPath = QStringLiteral("/d/m");
        a.diskSize = 10;
        a.quantization = QStringLiteral("Q4_0");
        a.lastUsed = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
        DetectedModel b = model(QStringLiteral("ollama/m"));
        b.name = QStringLiteral("from server");
        b.isLoaded = true;
        b.quantization = QStringLiteral("Q8_0");
        b.vramBytes = 99;

        for (const DetectedModel& merged : {DetectionEngine::merge(a, b), DetectionEngine::merge(b, a)}) {
            QCOMPARE(merged.name, QStringLiteral("from server"));
            QVERIFY(merged.isLoaded);
            QCOMPARE(merged.quantization, QStringLiteral("Q8_0"));
            QCOMPARE(merged.diskPath, QStringLiteral("/d/m"));
            QCOMPARE(merged.diskSize, 10ULL);
            QCOMPARE(merged.vramBytes, 99ULL);
            QVERIFY(!merged.lastUsed); // identity and dates come from the base alone
        }
        // Neither loaded: the first is the base.
        b.isLoaded = false;
        QCOMPARE(DetectionEngine::merge(a, b).name, QStringLiteral("from disk"));
        QCOMPARE(DetectionEngine::merge(a, b).quantization, QStringLiteral("Q4_0"));
        QCOMPARE(DetectionEngine::merge(a, b).vramBytes, 99ULL);
    }

    void deduplicateByFile() {
        testing::TemporaryHome home;
        const QString file = home.writeFile(QStringLiteral("models/model.gguf"), "GGUF");
        const QString link = home.makeLink(QStringLiteral("links/alias.gguf"), file);

        DetectedModel viaFile = model(QStringLiteral("gguf/one"), Runtime::llamaCpp);
        viaFile.diskPath = file;
        DetectedModel viaLink = model(QStringLiteral("lm_studio/two"), Runtime::lmStudio);
        viaLink.diskPath = link;
        viaLink.isLoaded = true;
        DetectedModel noPath = model(QStringLiteral("ollama/three"));
        DetectedModel otherNoPath = model(QStringLiteral("ollama/four"));
        DetectedModel repeated = model(QStringLiteral("gguf/one"), Runtime::llamaCpp);
        repeated.diskSize = 4;

        const QList<DetectedModel> result =
            DetectionEngine::deduplicate({viaFile, noPath, viaLink, otherNoPath, repeated});
        QCOMPARE(ids(result), (QStringList{QStringLiteral("lm_studio/two"), QStringLiteral("ollama/four"),
                                           QStringLiteral("ollama/three")}));
        QCOMPARE(result.at(0).diskSize, 4ULL); // the same-id repeat was merged first
        QVERIFY(result.at(0).isLoaded);
    }

    // Tags of one Ollama store may share one weights file: they stay separate models, while a record of
    // another source at that file joins the first of them.
    void recordsOfOneSourceSharingAFileStayApart() {
        testing::TemporaryHome home;
        const QString file = home.writeFile(QStringLiteral("blobs/sha256-1"), "GGUF");
        DetectedModel latest = model(QStringLiteral("ollama/llama3:latest"));
        latest.diskPath = file;
        DetectedModel copy = model(QStringLiteral("ollama/llama3:8b"));
        copy.diskPath = home.makeLink(QStringLiteral("alias"), file);
        DetectedModel scanned = model(QStringLiteral("gguf/x"), Runtime::llamaCpp);
        scanned.diskPath = file;
        scanned.architecture = QStringLiteral("llama");

        const QList<DetectedModel> result = DetectionEngine::deduplicate({latest, copy, scanned});
        QCOMPARE(ids(result), (QStringList{QStringLiteral("ollama/llama3:8b"), QStringLiteral("ollama/llama3:latest")}));
        QVERIFY(!result.at(0).architecture);
        QCOMPARE(result.at(1).architecture, QStringLiteral("llama"));
    }

    // The merge by id and by file, and the order by id, over records met on a walk (no file is looked at).
    // Each record is "id name [file] [loaded]"; each result "id name".
    void deduplicateMergesAndSorts_data() {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ids that share a long start or end early")
            << QStringList{QStringLiteral("gguf/abcdefghijklmnop2 c"), QStringLiteral("gguf/abcdefghijklmnop10 b"),
                           QStringLiteral("gguf/abcdefghijklmnop1 a"), QStringLiteral("gguf/abc d"),
                           QStringLiteral("ggu e"), QStringLiteral("gguf/abcdefghijklmnop1 f")}
            << QStringList{QStringLiteral("ggu e"), QStringLiteral("gguf/abc d"),
                           QStringLiteral("gguf/abcdefghijklmnop1 a"), QStringLiteral("gguf/abcdefghijklmnop10 b"),
                           QStringLiteral("gguf/abcdefghijklmnop2 c")};
        QTest::newRow("a later record of one id that is loaded")
            << QStringList{QStringLiteral("ollama/a first"), QStringLiteral("ollama/b b"),
                           QStringLiteral("ollama/a second - loaded"), QStringLiteral("ollama/a third")}
            << QStringList{QStringLiteral("ollama/a second"), QStringLiteral("ollama/b b")};
        QTest::newRow("a loaded record of another source names the model of its file")
            << QStringList{QStringLiteral("gguf/z scanned F"), QStringLiteral("mlx/m m"),
                           QStringLiteral("lm_studio/a listed F loaded"), QStringLiteral("gguf/zz y")}
            << QStringList{QStringLiteral("gguf/zz y"), QStringLiteral("lm_studio/a listed"),
                           QStringLiteral("mlx/m m")};
        QTest::newRow("records of one source on one file stay apart; others join the first free one")
            << QStringList{QStringLiteral("ollama/t2 t2 F"), QStringLiteral("ollama/t1 t1 F"),
                           QStringLiteral("gguf/x x F"), QStringLiteral("gguf/y y F"), QStringLiteral("gguf/w w F"),
                           QStringLiteral("lm_studio/v v F loaded")}
            << QStringList{QStringLiteral("gguf/w w"), QStringLiteral("lm_studio/v v"),
                           QStringLiteral("ollama/t1 t1")};
        QTest::newRow("three sources on one file, two files")
            << QStringList{QStringLiteral("gguf/x x F"), QStringLiteral("lm_studio/y y G"),
                           QStringLiteral("ollama/z z F"), QStringLiteral("mlx/u u F"), QStringLiteral("gguf/v v G")}
            << QStringList{QStringLiteral("gguf/x x"), QStringLiteral("lm_studio/y y")};
    }
    void deduplicateMergesAndSorts() {
        QFETCH(QStringList, records);
        QFETCH(QStringList, expected);
        QList<DetectedModel> models;
        WalkedFiles walked;
        for (const QString& record : std::as_const(records)) {
            const QStringList parts = record.split(QLatin1Char(' '));
            DetectedModel reported = model(parts.at(0));
            reported.name = parts.at(1);
            if (parts.size() > 2 && parts.at(2) != QLatin1String("-")) {
                reported.diskPath = QStringLiteral("/walked/") + parts.at(2);
                walked.insert(*reported.diskPath, WalkedFile{});
            }
            reported.isLoaded = parts.size() > 3;
            models.append(reported);
        }
        QStringList result;
        for (const DetectedModel& merged : DetectionEngine::deduplicate(models, walked))
            result.append(merged.id + QLatin1Char(' ') + merged.name);
        QCOMPARE(result, expected);
    }

    // Where the caller found unwalked paths to lead is taken as is: two spellings of one file merge
    // although neither path exists to be asked.
    void deduplicateTakesTheCallersResolvedPaths() {
        DetectedModel listed = model(QStringLiteral("lm_studio/pub/m"), Runtime::lmStudio);
        listed.diskPath = QStringLiteral("/nowhere/link/m.gguf");
        DetectedModel scanned = model(QStringLiteral("gguf/hash"), Runtime::llamaCpp);
        scanned.diskPath = QStringLiteral("/nowhere/models/m.gguf");
        const QList<DetectedModel> models{listed, scanned};
        QCOMPARE(ids(DetectionEngine::deduplicate(models)),
                 (QStringList{QStringLiteral("gguf/hash"), QStringLiteral("lm_studio/pub/m")}));
        const QHash<QString, QString> resolved{{*listed.diskPath, *scanned.diskPath},
                                               {*scanned.diskPath, *scanned.diskPath}};
        QCOMPARE(ids(DetectionEngine::deduplicate(models, {}, resolved)), QStringList{QStringLiteral("lm_studio/pub/m")});
    }

    // Adapters finish in any order; their records are merged in the adapters' own order, so the runtime's
    // record of a file wins over the GGUF scanner's every time.
    void mergeFollowsTheAdaptersOrder() {
        testing::TemporaryHome home;
        const QString file = home.writeFile(QStringLiteral("models/m.gguf"), "GGUF");
        DetectedModel listed = model(QStringLiteral("lm_studio/pub/m"), Runtime::lmStudio);
        listed.diskPath = file;
        DetectedModel scanned = model(QStringLiteral("gguf/hash"), Runtime::llamaCpp);
        scanned.diskPath = file;
        auto runtime = std::make_shared<FakeAdapter>(Runtime::lmStudio, AdapterResult{{listed}, {}});
        auto scanner = std::make_shared<FakeAdapter>(Runtime::llamaCpp, AdapterResult{{scanned}, {}});
        // The runtime answers only after the scanner has finished.
        std::atomic<bool> scannerDone{false};
        runtime->onDetect = [&] {
            for (int waited = 0; waited < 10'000 && !scannerDone; ++waited)
                QThread::msleep(1);
        };
        scanner->onDetect = [&] { scannerDone = true; };
        Rig rig;
        DetectionEngine engine(rig.defaults, rig.clock, rig.parts({runtime, scanner}));
        for (int round = 0; round < 3; ++round) {
            scannerDone = false;
            const EngineSnapshot snapshot = scan(engine);
            QCOMPARE(ids(snapshot.models), QStringList{QStringLiteral("lm_studio/pub/m")});
            QCOMPARE(snapshot.models.first().runtime, Runtime::lmStudio);
        }
    }

    // Other users' stores reach the snapshot once per folder, in the adapters' order; one that cannot be
    // read is written to the diagnostics log once, however many scans see it, and every scan still
    // carries it so the views can say so.
    void otherUsersStoresAreCarriedAndAnUnreadableOneNotedOnce() {
        const OtherUsersModelStore service{QStringLiteral("/usr/share/ollama/.ollama/models"),
                                           QStringLiteral("ollama"), Runtime::ollama, false};
        const OtherUsersModelStore readable{QStringLiteral("/srv/models"), QStringLiteral("models"),
                                            Runtime::ollama, true};
        AdapterResult first;
        first.otherUsersStores = {service, readable};
        AdapterResult second;
        // The same folder spelled otherwise is the same store.
        second.otherUsersStores = {{QStringLiteral("/usr/share/ollama/./.ollama/models/"),
                                    QStringLiteral("other"), Runtime::lmStudio, true}};
        Rig rig;
        QStringList logged;
        DetectionEngine::Parts parts = rig.parts({std::make_shared<FakeAdapter>(Runtime::ollama, first),
                                                  std::make_shared<FakeAdapter>(Runtime::lmStudio, second)});
        parts.diagnosticsLog = [&logged](const QString& line) { logged.append(line); };
        DetectionEngine engine(rig.defaults, rig.clock, std::move(parts));
        for (int round = 0; round < 3; ++round)
            QCOMPARE(scan(engine).otherUsersStores, (QList<OtherUsersModelStore>{service, readable}));
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().contains(service.path) && logged.first().contains(QLatin1String("ollama")),
                 qPrintable(logged.first()));
        // Without a log to write to, the scan goes on all the same.
        DetectionEngine silent(rig.defaults, rig.clock,
                               rig.parts({std::make_shared<FakeAdapter>(Runtime::ollama, first)}));
        QCOMPARE(scan(silent).otherUsersStores.size(), 2);
    }

    // An application lists only the models the snapshot holds, not one the size filter removed.
    void applicationsListOnlyModelsInTheSnapshot() {
        Rig rig;
        DetectedModel small = model(QStringLiteral("ollama/small"));
        small.diskSize = 10;
        DetectedModel large = model(QStringLiteral("ollama/large"));
        large.diskSize = 1ULL << 30;
        DetectedApp server = app(QStringLiteral("ai.ollama"), QStringLiteral("Ollama"), {Runtime::ollama});
        server.modelIDs = {small.id, large.id};
        auto adapter = std::make_shared<FakeAdapter>(Runtime::ollama, AdapterResult{{small, large}, {server}});
        DetectionEngine engine(rig.defaults, rig.clock, rig.parts({adapter}));
        const EngineSnapshot snapshot = scan(engine);
        QCOMPARE(ids(snapshot.models), QStringList{QStringLiteral("ollama/large")});
        QCOMPARE(snapshot.apps.size(), 1);
        QCOMPARE(snapshot.apps.first().modelIDs, QStringList{QStringLiteral("ollama/large")});
    }

    void deduplicateApps() {
        DetectedApp reported = app(QStringLiteral("ai.ollama"), QStringLiteral("Ollama"), {Runtime::ollama});
        reported.modelIDs = {QStringLiteral("ollama/a")};
        DetectedApp running = app(QStringLiteral("ai.ollama"), QStringLiteral("Ollama (running)"),
                                  {Runtime::ollama, Runtime::llamaCpp});
        running.isRunning = true;
        running.pid = 12;
        running.installURL = QStringLiteral("/opt/ollama");
        running.modelIDs = {QStringLiteral("ollama/b"), QStringLiteral("ollama/a"),
                            QStringLiteral("ollama/c"), QStringLiteral("ollama/b")};
        DetectedApp another = app(QStringLiteral("com.a"), QStringLiteral("Anything"), {Runtime::mlx});

        const QList<DetectedApp> apps = DetectionEngine::deduplicateApps({reported, running, another});
        QCOMPARE(apps.size(), 2);
        QCOMPARE(apps.at(0).name, QStringLiteral("Anything"));
        const DetectedApp& ollama = apps.at(1);
        QCOMPARE(ollama.name, QStringLiteral("Ollama"));
        QVERIFY(ollama.isRunning);
        QCOMPARE(ollama.pid, 12);
        QCOMPARE(ollama.installURL, QStringLiteral("/opt/ollama"));
        QCOMPARE(ollama.runtimeKinds, (QList<Runtime>{Runtime::ollama, Runtime::llamaCpp}));
        // The first record's ids, then the later one's it lacks, in their order, each once.
        QCOMPARE(ollama.modelIDs, (QStringList{QStringLiteral("ollama/a"), QStringLiteral("ollama/b"),
                                               QStringLiteral("ollama/c")}));
    }

    void reconcileOwnership_data() {
        QTest::addColumn<bool>("secondServer");
        QTest::addColumn<bool>("secondIsProxy");
        QTest::addColumn<QString>("expectedOwner");
        QTest::newRow("one server") << false << false << QStringLiteral("ai.ollama");
        QTest::newRow("two servers") << true << false << QString();
        QTest::newRow("a proxy does not count") << true << true << QStringLiteral("ai.ollama");
    }
    void reconcileOwnership() {
        QFETCH(bool, secondServer);
        QFETCH(bool, secondIsProxy);
        QFETCH(QString, expectedOwner);

        DetectedApp server = app(QStringLiteral("ai.ollama"), QStringLiteral("Ollama"), {Runtime::ollama});
        DetectedApp carrier =
            app(QStringLiteral("com.carrier"), QStringLiteral("Carrier"), {Runtime::coreML});
        carrier.modelIDs = {QStringLiteral("bundled/listed")};
        QList<DetectedApp> apps{server, carrier};
        if (secondServer) {
            DetectedApp other = app(QStringLiteral("com.proxy"), QStringLiteral("Proxy"), {Runtime::ollama});
            other.isProxy = secondIsProxy;
            apps << other;
        }
        DetectedModel listed = model(QStringLiteral("bundled/listed"), Runtime::coreML);
        DetectedModel unlisted = model(QStringLiteral("ollama/unlisted"));
        DetectedModel owned = model(QStringLiteral("ollama/owned"));
        owned.ownerBundleID = QStringLiteral("com.proxy");
        QList<DetectedModel> models{listed, unlisted, owned};

        DetectionEngine::reconcileOwnership(models, apps);
        QCOMPARE(models.at(0).ownerBundleID, QStringLiteral("com.carrier"));
        QCOMPARE(models.at(1).ownerBundleID.value_or(QString()), expectedOwner);
        QCOMPARE(models.at(2).ownerBundleID, QStringLiteral("com.proxy"));
        QCOMPARE(apps.at(0).modelIDs.contains(QStringLiteral("ollama/unlisted")), !expectedOwner.isEmpty());
        QCOMPARE(apps.at(1).modelIDs, QStringList{QStringLiteral("bundled/listed")});
        if (secondServer)
            QCOMPARE(apps.at(2).modelIDs, QStringList{QStringLiteral("ollama/owned")});
    }

    // An application keeps the ids it came with in their order; those it is credited with follow in the
    // order of their ids, each once, whether listed already, credited by its runtime or by the model.
    void ownershipUnitesTheApplicationsIDsInAStableOrder() {
        DetectedApp server = app(QStringLiteral("ai.ollama"), QStringLiteral("Ollama"), {Runtime::ollama});
        server.modelIDs = {QStringLiteral("ollama/m"), QStringLiteral("ollama/c")};
        DetectedApp other = app(QStringLiteral("com.other"), QStringLiteral("Other"), {Runtime::mlx});
        other.modelIDs = {QStringLiteral("mlx/z")};
        QList<DetectedApp> apps{server, other};
        QList<DetectedModel> models;
        for (const QString& id :
             {QStringLiteral("ollama/z"), QStringLiteral("ollama/c"), QStringLiteral("ollama/b"),
              QStringLiteral("ollama/m"), QStringLiteral("ollama/a"), QStringLiteral("mlx/z")})
            models.append(model(id, id.startsWith(QLatin1String("mlx/")) ? Runtime::mlx : Runtime::ollama));
        // Owned by name, also one the application lists already.
        models[2].ownerBundleID = QStringLiteral("ai.ollama");
        models[3].ownerBundleID = QStringLiteral("ai.ollama");

        DetectionEngine::reconcileOwnership(models, apps);
        QCOMPARE(apps.at(0).modelIDs, (QStringList{QStringLiteral("ollama/m"), QStringLiteral("ollama/c"),
                                                   QStringLiteral("ollama/a"), QStringLiteral("ollama/b"),
                                                   QStringLiteral("ollama/z")}));
        QCOMPARE(apps.at(1).modelIDs, QStringList{QStringLiteral("mlx/z")});
        for (const DetectedModel& model : std::as_const(models))
            QCOMPARE(model.ownerBundleID, model.runtime == Runtime::mlx ? QStringLiteral("com.other")
                                                                        : QStringLiteral("ai.ollama"));
    }

    // Many models credited to one application: each is listed once, after the application's own, in
    // the order of their ids.
    void ownershipOfManyModels() {
        DetectedApp server = app(QStringLiteral("ai.ollama"), QStringLiteral("Ollama"), {Runtime::ollama});
        QList<DetectedModel> models;
        QStringList expected;
        for (int index = 0; index < 3000; ++index) {
            const QString id = QStringLiteral("ollama/%1").arg(3000 - index, 5, 10, QLatin1Char('0'));
            models.append(model(id));
            if (index % 3 == 0)
                server.modelIDs.append(id);
        }
        expected = server.modelIDs;
        QStringList credited;
        for (const DetectedModel& model : std::as_const(models)) {
            if (!expected.contains(model.id))
                credited.append(model.id);
        }
        credited.sort();
        expected += credited;
        QList<DetectedApp> apps{server};
        DetectionEngine::reconcileOwnership(models, apps);
        QCOMPARE(apps.at(0).modelIDs, expected);
    }

    void liveScanOfThisMachine() {
        InMemoryUserDefaults defaults;
        testing::FakeClock clock;
        // Without a process source of its own the engine reads this machine's.
        DetectionEngine engine(defaults, clock, DetectionEngine::Parts());
        const EngineSnapshot snapshot = scan(engine);
        const auto self =
            std::find_if(snapshot.processes.cbegin(), snapshot.processes.cend(),
                         [](const ProcessSample& p) { return p.id == QCoreApplication::applicationPid(); });
        QVERIFY(self != snapshot.processes.cend());
        QVERIFY(self->residentMemory > 0);
        QCOMPARE(snapshot.capturedAt, clock.now());
    }

    void filtersApplyAfterMerging() {
        Rig rig;
        rig.defaults.setValue(QStringLiteral("pref.detection.ignoredApplications"),
                              QStringList{QStringLiteral("Ollama")});
        AdapterResult result;
        result.models = {model(QStringLiteral("ollama/ollama-model")),
                         model(QStringLiteral("ollama/llama3"))};
        result.apps = {app(QStringLiteral("ai.ollama"), QStringLiteral("Ollama"), {Runtime::ollama})};
        DetectionEngine engine(rig.defaults, rig.clock,
                               rig.parts({std::make_shared<FakeAdapter>(Runtime::ollama, result)}));
        const EngineSnapshot snapshot = scan(engine);
        QCOMPARE(ids(snapshot.models), QStringList{QStringLiteral("ollama/llama3")});
        QVERIFY(snapshot.apps.isEmpty());
        // Nothing serves the model after the filter, so it has no owner but a guess.
        QVERIFY(!snapshot.models.at(0).ownerBundleID);
    }
};

QTEST_GUILESS_MAIN(DetectionEngineTest)
#include "tst_DetectionEngine.moc"
