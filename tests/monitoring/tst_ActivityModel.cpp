#include "monitoring/ActivityModel.h"
#include "preferences/AppPreferences.h"

#include "LifecycleRules.h"
#include "MonitoringFakes.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

DetectedModel loadedModel(const QString& id, std::optional<quint64> loadedSize,
                          std::optional<qint32> pid = {}, std::optional<QString> owner = {}) {
    DetectedModel model;
    model.id = id;
    model.name = id;
    model.runtime = Runtime::ollama;
    model.isLoaded = true;
    model.loadedSizeBytes = loadedSize;
    model.loadedByPID = pid;
    model.ownerBundleID = std::move(owner);
    return model;
}

DetectedModel listedModel(const QString& id) {
    DetectedModel model;
    model.id = id;
    model.name = id;
    return model;
}

ProcessSample process(qint32 id, quint64 footprint) {
    ProcessSample sample;
    sample.id = id;
    sample.physicalFootprint = footprint;
    return sample;
}

DetectedApp app(const QString& bundleID, const QString& name) {
    DetectedApp detected;
    detected.id = bundleID;
    detected.bundleID = bundleID;
    detected.name = name;
    return detected;
}

// Runs queued continuations (scans and measurements come back through the event loop).
// Lets queued work and the model's worker steps (the resolution of model paths) run to their end.
void settle() {
    for (int round = 0; round < 5; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

// The model with every seam faked.
struct Harness {
    InMemoryUserDefaults defaults;
    AppPreferences preferences{defaults};
    FakeClock clock;
    FakeSnapshotSource source;
    FakePower power;
    FakeIdle idle;
    FakeThermal thermal;
    FakeSystemMemory systemMemory;
    FakeDiskUsage disk;
    FakeContinuousTimer* timer = new FakeContinuousTimer(clock);
    ActivityModel model{{source, preferences, clock, power, idle, thermal, systemMemory, disk}, timer};

    EngineSnapshot scan(QList<DetectedModel> models, QList<ProcessSample> processes = {}) const {
        EngineSnapshot snapshot;
        snapshot.models = std::move(models);
        snapshot.processes = std::move(processes);
        snapshot.capturedAt = clock.now();
        return snapshot;
    }
    // One sample with the given scan, applied to the end.
    void sample(const EngineSnapshot& scanned) {
        QFuture<void> done = model.sampleOnce();
        QCOMPARE(source.pending.size(), size_t(1));
        source.deliver(scanned);
        settle();
        QVERIFY(done.isFinished());
    }
    // Moves the clock to the loop's deadline and lets the timer fire.
    void waitOut() {
        clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(timer->lastDelay));
        QVERIFY(timer->fireIfDue());
    }
};

// A model file the scan gathered facts for.
DetectedModel fileModel(const QString& id, Runtime runtime, bool loaded = false) {
    DetectedModel model = loaded ? loadedModel(id, 10) : listedModel(id);
    model.runtime = runtime;
    model.diskPath = QStringLiteral("/nonexistent/models/") + id;
    model.fileFacts = ModelFileFacts{*model.diskPath, std::nullopt};
    return model;
}

} // namespace

class ActivityModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What large releases freed goes back to the system at the next sample, in a busy stretch at most once
    // a gap, at the first sample past it. Steps are "release" or "sample S" (at S seconds); the expected
    // list holds the samples that hand memory back.
    void freedMemoryIsHandedBackPaced_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("handedBack");
        const qint64 gap = FreedMemoryPacer::minimumGap.count();
        const QString release = QStringLiteral("release");
        const auto sample = [](qint64 seconds) { return QStringLiteral("sample %1").arg(seconds); };
        QTest::newRow("nothing released") << QStringList{sample(0), sample(10)} << QStringList{};
        QTest::newRow("a lone release") << QStringList{sample(0), release, sample(10), sample(20)}
                                        << QStringList{sample(10)};
        QTest::newRow("a busy stretch")
            << QStringList{release, sample(10), release, sample(20), release, sample(30), sample(10 + gap),
                           release, sample(20 + gap)}
            << QStringList{sample(10), sample(10 + gap)};
        QTest::newRow("released again past the gap")
            << QStringList{release, sample(0), release, sample(gap), sample(2 * gap)}
            << QStringList{sample(0), sample(gap)};
        QTest::newRow("a clock that went back")
            << QStringList{release, sample(100), release, sample(50)} << QStringList{sample(100), sample(50)};
        // The window closed: no part of a busy stretch, its rows go back at once; the gap counts from there.
        const QString atOnce = QStringLiteral("release at once");
        QTest::newRow("a release at once within the gap")
            << QStringList{release, sample(0), atOnce, sample(10), release, sample(20), sample(10 + gap)}
            << QStringList{sample(0), sample(10), sample(10 + gap)};
        QTest::newRow("a paced release after one at once")
            << QStringList{release, sample(0), atOnce, release, sample(10), release, sample(20)}
            << QStringList{sample(0), sample(10)};
    }
    void freedMemoryIsHandedBackPaced() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, handedBack);
        FreedMemoryPacer pacer;
        QStringList handed;
        for (const QString& step : steps) {
            if (step.startsWith(u"release")) {
                pacer.released(step.endsWith(u"at once"));
            } else if (pacer.due(std::chrono::seconds(step.section(u' ', 1).toLongLong()))) {
                handed.append(step);
            }
        }
        QCOMPARE(handed, handedBack);
    }

    void startsEmpty() {
        Harness h;
        QVERIFY(h.model.snapshot().isPlaceholder());
        QVERIFY(!h.model.hasLoadedOnce());
        QVERIFY(!h.model.lastSampledAt());
        QCOMPARE(h.model.memory(), SystemMemorySnapshot{});
        QCOMPARE(h.model.memoryHeld(), std::optional<quint64>(0));
        QCOMPARE(h.model.loadedCount(), 0);
        QVERIFY(!h.model.topOwnerAppName());
        QVERIFY(h.model.historySamples(QStringLiteral("never")).isEmpty());
        QCOMPARE(h.source.requests, 0); // construction samples nothing
    }

    void residentFigures_data() {
        QTest::addColumn<DetectedModel>("model");
        QTest::addColumn<QList<ProcessSample>>("processes");
        QTest::addColumn<std::optional<quint64>>("figure");
        DetectedModel vram = loadedModel(QStringLiteral("v"), 0);
        vram.vramBytes = 700;
        QTest::newRow("loaded size first") << loadedModel(QStringLiteral("a"), 500, 7) << QList{process(7, 9)}
                                           << std::optional<quint64>(500);
        QTest::newRow("zero loaded size falls to vram")
            << vram << QList<ProcessSample>{} << std::optional<quint64>(700);
        QTest::newRow("then the process footprint, 0 counts")
            << loadedModel(QStringLiteral("a"), 0, 7) << QList{process(3, 1), process(7, 0)}
            << std::optional<quint64>(0);
        QTest::newRow("first matching process wins")
            << loadedModel(QStringLiteral("a"), {}, 7) << QList{process(7, 11), process(7, 22)}
            << std::optional<quint64>(11);
        QTest::newRow("no matching process")
            << loadedModel(QStringLiteral("a"), 0, 7) << QList{process(8, 5)} << std::optional<quint64>();
    }
    void residentFigures() {
        QFETCH(DetectedModel, model);
        QFETCH(QList<ProcessSample>, processes);
        QFETCH(std::optional<quint64>, figure);
        Harness h;
        h.sample(h.scan({model}, processes));
        QCOMPARE(ActivityModel::residentFigure(model, h.model.snapshot()), figure);
        QCOMPARE(h.model.memoryHeld(), figure);
        QCOMPARE(h.model.rows().constFirst().residentBytes, figure);
        // Only a model with a figure grows its buffer.
        QCOMPARE(h.model.historySamples(model.id), figure ? QList<quint64>{*figure} : QList<quint64>{});
    }

    void rowsOrderAndOwners() {
        Harness h;
        auto noFigure = loadedModel(QStringLiteral("nofigure"), {});
        auto unloaded = listedModel(QStringLiteral("0-unloaded"));
        unloaded.ownerBundleID = QStringLiteral("com.example.studio");
        EngineSnapshot scanned =
            h.scan({unloaded, noFigure, loadedModel(QStringLiteral("b"), 100),
                    loadedModel(QStringLiteral("a"), 100, {}, QStringLiteral("com.example.studio")),
                    loadedModel(QStringLiteral("big"), 900)});
        // A later application with the same bundle id replaces the earlier; one without an id is skipped.
        scanned.apps = {app(QStringLiteral("com.example.studio"), QStringLiteral("Old")),
                        app(QStringLiteral("com.example.studio"), QStringLiteral("Studio"))};
        h.sample(scanned);
        QStringList order;
        for (const ActivityRow& row : h.model.rows())
            order.append(row.id);
        QCOMPARE(order, (QStringList{QStringLiteral("big"), QStringLiteral("a"), QStringLiteral("b"),
                                     QStringLiteral("nofigure"), QStringLiteral("0-unloaded")}));
        QCOMPARE(h.model.rows()[1].ownerAppName, std::optional<QString>(QStringLiteral("Studio")));
        QCOMPARE(h.model.rows()[4].ownerAppName, std::optional<QString>(QStringLiteral("Studio")));
        QVERIFY(!h.model.rows()[4].residentBytes); // not loaded
        QCOMPARE(h.model.loadedCount(), 4);
        // The loaded models' rows alone are the start of that order, figures and owners included.
        QCOMPARE(h.model.loadedRows(), h.model.rows().mid(0, 4));
        // The first loaded row ("big") has no owner, so there is no top owner although "a" has one.
        QVERIFY(!h.model.topOwnerAppName());
        QVERIFY(!h.model.memoryHeld()); // "nofigure" makes the total unknown
    }

    void memoryHeldSaturates() {
        Harness h;
        h.sample(h.scan({loadedModel(QStringLiteral("a"), std::numeric_limits<quint64>::max() - 1),
                         loadedModel(QStringLiteral("b"), 5)}));
        QCOMPARE(h.model.memoryHeld(), std::optional<quint64>(std::numeric_limits<quint64>::max()));
    }

    void aSampleAppliesEverythingThenCallsBack() {
        Harness h;
        h.systemMemory.swap = 300ull << 20;
        h.thermal.state = ThermalState::serious;
        h.preferences.setCustomModelFolderPaths({QStringLiteral("/data/models")});
        bool calledBack = false;
        h.model.setOnSample([&] {
            // The state is complete when the callback runs.
            QVERIFY(h.model.hasLoadedOnce());
            QCOMPARE(h.model.lastSampledAt(), std::optional(h.clock.now()));
            QCOMPARE(h.model.historySamples(QStringLiteral("a")), QList<quint64>{42});
            calledBack = true;
        });
        EngineSnapshot scanned = h.scan({loadedModel(QStringLiteral("a"), 42)});
        scanned.notAnsweringFolders = {QStringLiteral("/mnt/nas")};
        h.sample(scanned);
        QVERIFY(calledBack);
        QCOMPARE(h.model.memory(), (SystemMemorySnapshot{300ull << 20, MemoryPressureLevel::elevated}));
        QCOMPARE(h.model.thermalState(), ThermalState::serious);
        QCOMPARE(h.model.snapshot().models.size(), 1);
        // The sample started a folder measurement with the custom folders, leaving out the folders that
        // did not answer its scan.
        QVERIFY(h.model.isMeasuringDisk());
        QCOMPARE(h.disk.requests, (QList<FolderSizeRequest>{
                                      {{QStringLiteral("/data/models")}, {}, {QStringLiteral("/mnt/nas")}}}));
        h.disk.finish(1234);
        settle();
        QCOMPARE(h.model.diskUsed(), std::optional<quint64>(1234));
        QVERIFY(!h.model.isMeasuringDisk());
    }

    void unchangedReadingsDoNotNotify() {
        Harness h;
        h.sample(h.scan({loadedModel(QStringLiteral("a"), 42)}));
        QSignalSpy snapshot(&h.model, &ActivityModel::snapshotChanged);
        QSignalSpy lifecycle(&h.model, &ActivityModel::lifecycleChanged);
        QSignalSpy history(&h.model, &ActivityModel::memoryHistoryChanged);
        QSignalSpy memory(&h.model, &ActivityModel::memoryChanged);
        QSignalSpy thermal(&h.model, &ActivityModel::thermalStateChanged);
        QSignalSpy loadedOnce(&h.model, &ActivityModel::hasLoadedOnceChanged);
        QSignalSpy removed(&h.model, &ActivityModel::recentlyRemovedModelsChanged);
        h.sample(h.scan({loadedModel(QStringLiteral("a"), 42)}));
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(lifecycle.size(), 1);
        QCOMPARE(history.size(), 1);
        QCOMPARE(memory.size(), 0);
        QCOMPARE(thermal.size(), 0);
        QCOMPARE(loadedOnce.size(), 0);
        QCOMPARE(removed.size(), 0);
    }

    void failedSwapReadingIsNormal() {
        Harness h;
        h.systemMemory.swap = std::nullopt;
        h.sample(h.scan({}));
        QCOMPARE(h.model.memory(), SystemMemorySnapshot{});
    }

    void buffersKeepSixtyFigures() {
        Harness h;
        for (quint64 figure = 1; figure <= 61; ++figure) {
            h.sample(h.scan({loadedModel(QStringLiteral("a"), figure)}));
            h.clock.advance(10s);
        }
        const QList<quint64> samples = h.model.historySamples(QStringLiteral("a"));
        QCOMPARE(samples.size(), 60);
        QCOMPARE(samples.constFirst(), quint64(2));
        QCOMPARE(samples.constLast(), quint64(61));
        // Unloaded, the buffer stays as it was; loaded again, it continues.
        h.sample(h.scan({listedModel(QStringLiteral("a"))}));
        QCOMPARE(h.model.historySamples(QStringLiteral("a")).constLast(), quint64(61));
        h.sample(h.scan({loadedModel(QStringLiteral("a"), 99)}));
        QCOMPARE(h.model.historySamples(QStringLiteral("a")).constLast(), quint64(99));
    }

    void lifecycleIsPublished() {
        Harness h;
        auto a = loadedModel(QStringLiteral("a"), 10);
        a.diskPath = QStringLiteral("/models/a");
        auto b = listedModel(QStringLiteral("b"));
        b.runtime = Runtime::ollama;
        b.diskPath = QStringLiteral("/models/b");
        h.sample(h.scan({a, b}));
        h.clock.advance(60s);
        auto closed = a;
        closed.isLoaded = false;
        QSignalSpy closedSpy(&h.model, &ActivityModel::recentlyClosedAtChanged);
        h.sample(h.scan({closed}));
        QCOMPARE(closedSpy.size(), 1);
        QCOMPARE(h.model.recentlyClosedAt(),
                 (QMap<QString, QDateTime>{{QStringLiteral("a"), h.clock.now()}}));
        QCOMPARE(h.model.recentlyRemovedModels().size(), 1);
        QCOMPARE(h.model.recentlyRemovedModels()[0].id, QStringLiteral("b"));
        QCOMPARE(h.model.lifecycle().removed().size(), 1);
    }

    // The lifecycle takes resolved paths from the scan's file facts: a model that moved to another id
    // and spelling of the same file is not reported removed, though neither spelling exists here to
    // resolve, and the sample is applied without a round over the disk.
    void lifecycleReadsTheScansFileFacts() {
        Harness h;
        auto first = listedModel(QStringLiteral("gguf/a"));
        first.runtime = Runtime::llamaCpp;
        first.diskPath = QStringLiteral("/nonexistent/link-to/a.gguf");
        first.fileFacts = ModelFileFacts{QStringLiteral("/nonexistent/store/a.gguf"), std::nullopt};
        h.sample(h.scan({first}));
        auto moved = listedModel(QStringLiteral("lm_studio/a"));
        moved.runtime = Runtime::llamaCpp;
        moved.diskPath = QStringLiteral("/nonexistent/other/a.gguf");
        moved.fileFacts = ModelFileFacts{QStringLiteral("/nonexistent/store/a.gguf"), std::nullopt};
        h.clock.advance(60s);
        QFuture<void> done = h.model.sampleOnce();
        h.source.deliver(h.scan({moved}));
        // Applied by the event loop alone: no worker step to wait for.
        for (int round = 0; round < 3 && !done.isFinished(); ++round)
            QCoreApplication::processEvents();
        QVERIFY(done.isFinished());
        QVERIFY(h.model.recentlyRemovedModels().isEmpty());

        // Without the facts, the two spellings are two files and the first one is gone.
        Harness without;
        first.fileFacts.reset();
        moved.fileFacts.reset();
        without.sample(without.scan({first}));
        without.clock.advance(60s);
        without.sample(without.scan({moved}));
        QCOMPARE(without.model.recentlyRemovedModels().size(), 1);
    }

    // A large scan is compared with the last one on a worker and gets the same lifecycle facts as a
    // small one; a scan that lists the same models again
    // hands on the last scan's own list; of two overlapping scans the last to arrive stays, whichever
    // worker finishes first.
    void aLargeScanIsComparedOnAWorker() {
        Harness h;
        QList<DetectedModel> models;
        // Two more than the least a worker compares, so every scan below with fewer models still is one.
        for (qsizetype i = 0; i < ActivityModel::backgroundTrackingFrom + 2; ++i) {
            DetectedModel model = i == 0 ? loadedModel(QStringLiteral("m0"), 10) : listedModel(QStringLiteral("m%1").arg(i));
            model.diskPath = QStringLiteral("/models/m%1").arg(i);
            model.fileFacts = ModelFileFacts{*model.diskPath, std::nullopt};
            models.append(model);
        }
        h.sample(h.scan(models));

        h.clock.advance(60s);
        QList<DetectedModel> next = models;
        next[0].isLoaded = false;
        next.removeAt(1);
        QFuture<void> done = h.model.sampleOnce();
        h.source.deliver(h.scan(next));
        settle();
        QVERIFY(done.isFinished());
        QCOMPARE(h.model.snapshot().models.size(), next.size());
        QCOMPARE(h.model.recentlyClosedAt(), (QMap<QString, QDateTime>{{QStringLiteral("m0"), h.clock.now()}}));
        QCOMPARE(h.model.recentlyRemovedModels().size(), 1);
        QCOMPARE(h.model.recentlyRemovedModels().at(0).id, QStringLiteral("m1"));

        // The same models in a list of their own: the last scan's list is handed on.
        const DetectedModel* const lastList = h.model.snapshot().models.constData();
        h.clock.advance(10s);
        h.sample(h.scan(QList<DetectedModel>(next.cbegin(), next.cend())));
        QCOMPARE(h.model.snapshot().models.constData(), lastList);
        QCOMPARE(h.model.lastSampledAt(), std::optional(h.clock.now()));

        // Two overlapping scans, the earlier arriving last: it stays.
        h.clock.advance(10s);
        QList<DetectedModel> earlierModels = next;
        earlierModels.removeAt(2);
        const EngineSnapshot earlier = h.scan(earlierModels);
        h.clock.advance(5s);
        const EngineSnapshot later = h.scan(next);
        h.model.sampleOnce();
        h.model.sampleOnce();
        h.source.deliver(later, 1);
        h.source.deliver(earlier, 0);
        settle();
        QCOMPARE(h.model.snapshot().models.size(), earlierModels.size());
        QCOMPARE(h.model.lastSampledAt(), std::optional(earlier.capturedAt));
        QCOMPARE(h.model.lifecycle().previousModels().size(), earlierModels.size());
    }

    // Whatever a worker skips for a large scan that differs little from the last, the lifecycle ends
    // where the rules worked out over every model end, also while its entries expire.
    void aLargeChangedScanEndsWhereTheRulesDo_data() {
        addScanChangeRows();
    }
    void aLargeChangedScanEndsWhereTheRulesDo() {
        QFETCH(ScanChange, change);
        Harness h;
        LifecycleRules rules;
        const QDateTime start = h.clock.now();
        const auto feed = [&](const QList<DetectedModel>& models, qint64 seconds) {
            h.clock.advance(std::chrono::seconds(seconds) - std::chrono::milliseconds(start.msecsTo(h.clock.now())));
            const EngineSnapshot scanned = h.scan(models);
            h.sample(scanned);
            rules.update(scanned, scanned.capturedAt);
        };
        const auto compare = [&] {
            QCOMPARE(h.model.lifecycle().removed(), rules.removed);
            QCOMPARE(h.model.lifecycle().closedAt(), rules.closedAt);
            QCOMPARE(h.model.lifecycle().previousModels(), rules.previous);
            QCOMPARE(h.model.recentlyRemovedModels().size(), rules.removed.size());
            QMap<QString, QDateTime> closed;
            for (auto it = rules.closedAt.cbegin(); it != rules.closedAt.cend(); ++it)
                closed.insert(it.key(), it.value());
            QCOMPARE(h.model.recentlyClosedAt(), closed);
        };
        QList<DetectedModel> last = {fileModel(QStringLiteral("a"), Runtime::ollama, true),
                                     fileModel(QStringLiteral("b"), Runtime::ollama, true),
                                     fileModel(QStringLiteral("c"), Runtime::llamaCpp),
                                     fileModel(QStringLiteral("dup"), Runtime::llamaCpp, true),
                                     fileModel(QStringLiteral("dup"), Runtime::mlx),
                                     listedModel(QStringLiteral("server")),
                                     fileModel(QStringLiteral("d"), Runtime::llamaCpp)};
        for (qsizetype i = 0; i < ActivityModel::backgroundTrackingFrom; ++i)
            last.append(fileModel(QStringLiteral("m%1").arg(i), Runtime::llamaCpp));
        QList<DetectedModel> first = last;
        first.append(fileModel(QStringLiteral("gone"), Runtime::llamaCpp));
        feed(first, 0);
        last[placeOf(last, QStringLiteral("a"))].isLoaded = false;
        feed(last, 10);
        QCOMPARE(h.model.recentlyRemovedModels().size(), 1);
        QCOMPARE(h.model.recentlyClosedAt().size(), 1);

        const QList<DetectedModel> next = changedScan(last, change, fileModel(QStringLiteral("new"), Runtime::llamaCpp));
        feed(next, 20);
        compare();
        if (QTest::currentTestFailed())
            return;
        // The same models again, as the last scan's own list and as a list of its own.
        for (const qint64 seconds : {30, 310, 320, 1800, 1820}) {
            feed(seconds == 310 ? QList<DetectedModel>(next.cbegin(), next.cend()) : h.model.snapshot().models, seconds);
            compare();
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(h.model.recentlyRemovedModels().isEmpty());
    }

    void whenNoSampleIsTaken_data() {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("backgroundScanning");
        QTest::addColumn<int>("consumers");
        QTest::addColumn<bool>("pauseWhenIdle");
        QTest::addColumn<qint64>("thresholdMinutes");
        QTest::addColumn<double>("idleSeconds");
        QTest::addColumn<bool>("samples");
        QTest::newRow("plain") << false << true << 0 << false << qint64(5) << 1e6 << true;
        QTest::newRow("paused") << true << true << 1 << false << qint64(5) << 0.0 << false;
        QTest::newRow("background off, no consumer")
            << false << false << 0 << false << qint64(5) << 0.0 << false;
        QTest::newRow("background off, a window open")
            << false << false << 1 << false << qint64(5) << 0.0 << true;
        QTest::newRow("idle threshold 0 skips every sample")
            << false << true << 0 << true << qint64(0) << 0.0 << false;
        QTest::newRow("idle just under the threshold")
            << false << true << 0 << true << qint64(5) << 299.9 << true;
        QTest::newRow("idle at the threshold") << false << true << 0 << true << qint64(5) << 300.0 << false;
        QTest::newRow("an infinite idle time counts as 0")
            << false << true << 0 << true << qint64(5) << std::numeric_limits<double>::infinity() << true;
    }
    void whenNoSampleIsTaken() {
        QFETCH(bool, paused);
        QFETCH(bool, backgroundScanning);
        QFETCH(int, consumers);
        QFETCH(bool, pauseWhenIdle);
        QFETCH(qint64, thresholdMinutes);
        QFETCH(double, idleSeconds);
        QFETCH(bool, samples);
        Harness h;
        h.model.setPaused(paused);
        h.preferences.setBackgroundScanning(backgroundScanning);
        for (int i = 0; i < consumers; ++i)
            h.model.beginForegroundSampling();
        h.preferences.setPauseWhenIdle(pauseWhenIdle);
        h.preferences.setIdleThresholdMinutes(thresholdMinutes);
        h.idle.seconds = idleSeconds;
        const QFuture<void> done = h.model.sampleOnce();
        QCOMPARE(h.source.requests, samples ? 1 : 0);
        QCOMPARE(done.isFinished(), !samples);
    }

    void consumerCounting() {
        Harness h;
        QSignalSpy spy(&h.model, &ActivityModel::foregroundSamplingConsumerCountChanged);
        h.model.endForegroundSampling();
        QCOMPARE(h.model.foregroundSamplingConsumerCount(), 0);
        QCOMPARE(spy.size(), 0);
        h.model.beginForegroundSampling();
        h.model.beginForegroundSampling();
        h.model.endForegroundSampling();
        QCOMPARE(h.model.foregroundSamplingConsumerCount(), 1);
        QCOMPARE(spy.size(), 3);
    }

    void overlappingSamplesKeepTheLastToArrive() {
        Harness h;
        const auto first = h.scan({loadedModel(QStringLiteral("first"), 1)});
        h.clock.advance(5s);
        const auto second = h.scan({loadedModel(QStringLiteral("second"), 2)});
        h.model.sampleOnce();
        h.model.sampleOnce();
        h.source.deliver(second, 1);
        settle();
        h.source.deliver(first, 0);
        settle();
        QCOMPARE(h.model.snapshot().models.constFirst().id, QStringLiteral("first"));
        QCOMPARE(h.model.lastSampledAt(), std::optional(first.capturedAt));
    }

    void diskMeasurementThrottle() {
        Harness h;
        // Before the first scan nothing is measured; the first sample measures.
        QVERIFY(h.model.measureDisk(false).isFinished());
        QVERIFY(h.disk.requests.isEmpty());
        h.sample(h.scan({}));
        QCOMPARE(h.disk.requests.size(), 1);
        QVERIFY(h.model.isMeasuringDisk());
        QVERIFY(h.model.measureDisk(true).isFinished()); // one at a time, even when forced
        h.disk.finish(10);
        settle();
        QCOMPARE(h.model.lastDiskMeasuredAt(), std::optional(h.clock.now()));
        QCOMPARE(h.disk.requests.size(), 1); // forced for the same folders: not again

        h.clock.advance(299s);
        h.sample(h.scan({}));
        QCOMPARE(h.disk.requests.size(), 1);              // 299 s after the end: not repeated
        QVERIFY(!h.model.measureDisk(true).isFinished()); // forced: measured
        h.disk.cancel();
        settle();
        QVERIFY(!h.model.isMeasuringDisk()); // a measurement always ends by clearing the mark
        QCOMPARE(h.model.diskUsed(), std::optional<quint64>(10));

        h.clock.advance(300s);
        h.sample(h.scan({}));
        QCOMPARE(h.disk.requests.size(), 3);
    }

    // One measurement of the folders serves every reader: its sizes land one by one, the figure on disk
    // is its total once complete, and it follows the scans' models outside the folders, each file once.
    void oneMeasurementGivesTheFoldersAndTheFigure() {
        Harness h;
        QSignalSpy listed(&h.model, &ActivityModel::folderSizesChanged);
        h.sample(h.scan({}));
        const QList<ModelFolderSize> folders{{QStringLiteral("/home/u/.ollama/models"), false, std::nullopt},
                                             {QStringLiteral("/srv/models"), false, std::nullopt}};
        h.disk.progress(folders);
        settle();
        QCOMPARE(h.model.folderSizes(), folders);
        QVERIFY(!h.model.diskUsed());
        QList<ModelFolderSize> measured = folders;
        measured[0].bytes = 3000;
        measured[1].bytes = 5000;
        h.disk.progress({measured[0], folders[1]});
        settle();
        QCOMPARE(h.model.folderSizes().first().bytes, std::optional<quint64>(3000));
        QVERIFY(!h.model.diskUsed());
        // A file of two names counted by the walks, and a model outside every folder.
        const FileIdentity shared{7, 70};
        h.disk.finish(measured, {shared});
        settle();
        QCOMPARE(h.model.folderSizes(), measured);
        QCOMPARE(h.model.diskUsed(), std::optional<quint64>(8000));
        QVERIFY(listed.size() >= 3);

        DetectedModel elsewhere = listedModel(QStringLiteral("gguf/a"));
        elsewhere.diskPath = QStringLiteral("/home/u/Documents/models/a.gguf");
        elsewhere.diskSize = 700;
        elsewhere.fileFacts = ModelFileFacts{*elsewhere.diskPath, std::nullopt, FileIdentity{7, 71}};
        DetectedModel linked = elsewhere;
        linked.id = QStringLiteral("gguf/b");
        linked.diskPath = QStringLiteral("/home/u/Documents/models/b.gguf");
        linked.fileFacts = ModelFileFacts{*linked.diskPath, std::nullopt, shared};
        DetectedModel inside = elsewhere;
        inside.id = QStringLiteral("ollama/c");
        inside.diskPath = QStringLiteral("/srv/models/blobs/c");
        inside.fileFacts = ModelFileFacts{*inside.diskPath, std::nullopt, FileIdentity{7, 72}};
        h.sample(h.scan({elsewhere, linked, inside}));
        QCOMPARE(h.model.folderSizes().size(), 3);
        const ModelFolderSize& found = h.model.folderSizes().last();
        QCOMPARE(found.path, QStringLiteral("/home/u/Documents/models"));
        QVERIFY(found.holdsScannedModels);
        QCOMPARE(found.bytes, std::optional<quint64>(700));
        QCOMPARE(h.model.diskUsed(), std::optional<quint64>(8700));
        QCOMPARE(ModelFolderSize::totalBytes(h.model.folderSizes()), *h.model.diskUsed());
        QCOMPARE(h.disk.requests.size(), 1);
    }

    // The user's folders, other users' stores and the folders that do not answer decide what is listed:
    // a change of any measures again, one under way first ending; a folder taken away goes at once.
    void whatIsListedChangingMeasuresAgain() {
        Harness h;
        h.preferences.setCustomModelFolderPaths({QStringLiteral("/data/a"), QStringLiteral("/data/b")});
        h.sample(h.scan({}));
        QCOMPARE(h.disk.requests.size(), 1);
        const QList<ModelFolderSize> folders{{QStringLiteral("/data/a"), true, 10},
                                             {QStringLiteral("/data/b"), true, 20}};
        h.disk.finish(folders);
        settle();
        QCOMPARE(h.model.diskUsed(), std::optional<quint64>(30));

        h.preferences.setCustomModelFolderPaths({QStringLiteral("/data/a")});
        QCOMPARE(h.model.folderSizes(), folders.first(1));
        QCOMPARE(h.disk.requests.size(), 2);
        QCOMPARE(h.disk.requests.last().customFolderPaths, QStringList{QStringLiteral("/data/a")});
        // Another change while that runs follows it, asked for what is wanted then.
        h.preferences.setCustomModelFolderPaths({QStringLiteral("/data/a"), QStringLiteral("/data/c")});
        QCOMPARE(h.disk.requests.size(), 2);
        h.disk.finish(folders.first(1));
        settle();
        QCOMPARE(h.disk.requests.size(), 3);
        QCOMPARE(h.disk.requests.last().customFolderPaths,
                 (QStringList{QStringLiteral("/data/a"), QStringLiteral("/data/c")}));
        h.disk.finish(folders.first(1));
        settle();

        EngineSnapshot silent = h.scan({});
        silent.notAnsweringFolders = {QStringLiteral("/data/a")};
        h.sample(silent);
        QCOMPARE(h.disk.requests.size(), 4);
        QCOMPARE(h.disk.requests.last().notAnsweringFolders, QStringList{QStringLiteral("/data/a")});
        h.disk.finish(folders.first(1));
        settle();
        h.sample(silent);
        QCOMPARE(h.disk.requests.size(), 4);
        EngineSnapshot withStore = silent;
        withStore.otherUsersStores = {{QStringLiteral("/usr/share/ollama/.ollama/models"),
                                       QStringLiteral("ollama"), Runtime::ollama, true}};
        h.sample(withStore);
        QCOMPARE(h.disk.requests.size(), 5);
        QCOMPARE(h.disk.requests.last().otherUsersStores, withStore.otherUsersStores);
    }

    void effectiveInterval_data() {
        QTest::addColumn<qint64>("preference");
        QTest::addColumn<bool>("onBattery");
        QTest::addColumn<bool>("monitorOnBattery");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("below 10, mains") << qint64(3) << false << false << qint64(10);
        QTest::newRow("below 10, battery, not allowed") << qint64(3) << true << false << qint64(30);
        QTest::newRow("10 on mains") << qint64(10) << false << false << qint64(10);
        QTest::newRow("10 on battery, allowed") << qint64(10) << true << true << qint64(10);
        QTest::newRow("10 on battery, not allowed") << qint64(10) << true << false << qint64(30);
        QTest::newRow("30 on battery, not allowed") << qint64(30) << true << false << qint64(30);
        QTest::newRow("45 on battery, not allowed") << qint64(45) << true << false << qint64(45);
        QTest::newRow("300 either way") << qint64(300) << true << false << qint64(300);
        QTest::newRow("above 300") << qint64(9000) << false << true << qint64(300);
    }
    void effectiveInterval() {
        QFETCH(qint64, preference);
        QFETCH(bool, onBattery);
        QFETCH(bool, monitorOnBattery);
        QFETCH(qint64, seconds);
        QCOMPARE(ActivityModel::effectiveSamplingInterval(preference, onBattery, monitorOnBattery),
                 std::chrono::seconds(seconds));
    }

    // The idle time and the power source come from readers that may take a while (a slow bus): the
    // model waits for their answers without blocking, and acts on them when they come.
    void slowReadingsDoNotBlockThePass() {
        Harness h;
        h.preferences.setPauseWhenIdle(true);
        h.preferences.setIdleThresholdMinutes(5);
        h.idle.readings.answerLater = true;
        h.power.readings.answerLater = true;

        // Idle: no scan once the reading answers.
        h.idle.seconds = 0; // what a blocking read would have said at once
        QFuture<void> skipped = h.model.sampleOnce();
        QCOMPARE(h.source.requests, 0);
        QVERIFY(!skipped.isFinished());
        QVERIFY(h.idle.readings.answer(600));
        settle();
        QVERIFY(skipped.isFinished());
        QCOMPARE(h.source.requests, 0);

        // Not idle: the scan is asked for once the reading answers; the loop's wait starts once the
        // power source has answered.
        h.model.startSampling();
        settle();
        QCOMPARE(h.source.requests, 0);
        QVERIFY(h.idle.readings.answer(10));
        settle();
        QCOMPARE(h.source.requests, 1);
        h.source.deliver(h.scan({}));
        settle();
        QVERIFY(h.model.hasLoadedOnce());
        QVERIFY(!h.timer->isActive());
        h.preferences.setMonitorOnBattery(false);
        QVERIFY(h.power.readings.answer(true));
        settle();
        QVERIFY(h.timer->isActive());
        QCOMPARE(h.timer->lastDelay, std::chrono::nanoseconds(30s));
    }

    void loopSamplesAtOnceThenWaitsTheInterval() {
        Harness h;
        int samples = 0;
        h.model.setOnSample([&] { ++samples; });
        h.model.startSampling();
        h.model.startSampling(); // a second view starts no second loop
        settle();
        QCOMPARE(h.source.requests, 1);
        QVERIFY(!h.timer->isActive()); // the wait starts after the sample ends
        h.clock.advance(2s);           // a slow scan
        h.source.deliver(h.scan({}));
        settle();
        QCOMPARE(samples, 1);
        QCOMPARE(h.timer->lastDelay, std::chrono::nanoseconds(10s));

        // On battery with monitoring on battery off the wait stretches to 30 s.
        h.power.onBattery = true;
        h.preferences.setMonitorOnBattery(false);
        h.clock.advance(9999ms);
        QVERIFY(!h.timer->fireIfDue());
        h.clock.advance(1ms);
        QVERIFY(h.timer->fireIfDue());
        QCOMPARE(h.source.requests, 2);
        h.source.deliver(h.scan({}));
        settle();
        QCOMPARE(h.timer->lastDelay, std::chrono::nanoseconds(30s));

        h.preferences.setSamplingIntervalSeconds(45);
        h.waitOut();
        h.source.deliver(h.scan({}));
        settle();
        QCOMPARE(h.timer->lastDelay, std::chrono::nanoseconds(45s));
        QCOMPARE(samples, 3);
    }

    void aWindowThatStartsTheLoopGetsItsFirstSampleAtOnce() {
        // The main window starts sampling and then counts itself as a consumer: with background
        // scanning off the loop's first pass already sees it and samples, without a poll first.
        Harness h;
        h.preferences.setBackgroundScanning(false);
        h.model.startSampling();
        h.model.beginForegroundSampling();
        settle();
        QCOMPARE(h.source.requests, 1);
        QVERIFY(!h.timer->isActive());
    }

    void loopPollsWhilePausedOrUnwanted() {
        Harness h;
        h.preferences.setSamplingIntervalSeconds(300);
        h.model.startSampling();
        settle();
        h.source.deliver(h.scan({}));
        settle();
        QCOMPARE(h.timer->lastDelay, std::chrono::nanoseconds(300s));

        // Pausing during the wait does not cut it short; the pass at its end samples nothing.
        h.model.setPaused(true);
        h.waitOut();
        QCOMPARE(h.source.requests, 1);
        QCOMPARE(h.timer->lastDelay, std::chrono::nanoseconds(ActivityModel::pollDelay));
        h.waitOut();
        QCOMPARE(h.source.requests, 1);

        // Resuming yields a sample at the next poll.
        h.model.setPaused(false);
        h.waitOut();
        QCOMPARE(h.source.requests, 2);
        h.source.deliver(h.scan({}));
        settle();

        // Background scanning off with no window: polls; a window opening yields a sample.
        h.preferences.setBackgroundScanning(false);
        h.waitOut();
        QCOMPARE(h.source.requests, 2);
        QCOMPARE(h.timer->lastDelay, std::chrono::nanoseconds(ActivityModel::pollDelay));
        h.model.beginForegroundSampling();
        h.waitOut();
        QCOMPARE(h.source.requests, 3);
    }

    void loopWaitsTheFullIntervalWhileTheUserIsIdle() {
        Harness h;
        h.preferences.setPauseWhenIdle(true);
        h.preferences.setIdleThresholdMinutes(5);
        h.idle.seconds = 600;
        h.preferences.setSamplingIntervalSeconds(60);
        h.model.startSampling();
        settle();
        QCOMPARE(h.source.requests, 0);
        QCOMPARE(h.timer->lastDelay, std::chrono::nanoseconds(60s));
        h.waitOut();
        QCOMPARE(h.source.requests, 0);
        h.idle.seconds = 1; // the user is back
        h.waitOut();
        QCOMPARE(h.source.requests, 1);
    }

    void loopWithoutPowerInformationUsesThePreference() {
        // A power reader without information answers "not on battery": the preference applies.
        Harness h;
        h.preferences.setMonitorOnBattery(false);
        h.preferences.setSamplingIntervalSeconds(10);
        h.model.startSampling();
        settle();
        h.source.deliver(h.scan({}));
        settle();
        QCOMPARE(h.timer->lastDelay, std::chrono::nanoseconds(10s));
    }
};

QTEST_GUILESS_MAIN(ActivityModelTest)
#include "tst_ActivityModel.moc"
