#include "screens/reclaim/ReclaimScreenController.h"
#include "screens/reclaim/SharedReclaimPlan.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"
#include "RecordingTrash.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <atomic>

#include <deque>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

DetectedModel candidateModel(const QString& id, quint64 size, bool loaded = false) {
    DetectedModel model = makeModel(id, Runtime::ollama, loaded);
    model.name = id;
    model.diskPath = QStringLiteral("/models/") + id;
    model.diskSize = size;
    model.ownerBundleID = QStringLiteral("ai.ollama");
    return model;
}

struct ScreenRig {
    ScreenRig() { live.defaults.setValue(QStringLiteral("pref.storage.unusedThresholdDays"), 90); }

    // One scan of these models, monitoring begun `monitoringDays` ago.
    void deliver(const QList<DetectedModel>& models, int monitoringDays = 20) {
        EngineSnapshot snapshot = makeSnapshot(models, live.clock.now());
        snapshot.monitoringStartedAt = live.clock.now().addDays(-monitoringDays);
        snapshot.apps = {ollama()};
        live.source.deliver(snapshot);
    }
    void sample(const QList<DetectedModel>& models, int monitoringDays = 20) {
        QFuture<void> done = live.activity.sampleOnce();
        deliver(models, monitoringDays);
        spinUntil([&] { return done.isFinished(); });
    }
    static DetectedApp ollama() {
        DetectedApp app;
        app.id = QStringLiteral("ai.ollama");
        app.bundleID = app.id;
        app.name = QStringLiteral("Ollama");
        return app;
    }

    LiveStateRig live;
    RecordingAnalytics analytics;
    RecordingTrash trash;
    ReclaimScreenController screen{live.activity, trash, analytics.tracking(), live.clock, live.defaults,
                                   [](const QString&) { return std::optional<QString>(); }};
};

QSet<QString> ids(std::initializer_list<const char*> names) {
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

} // namespace

class ReclaimScreenControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void observationWindow_data() {
        QTest::addColumn<qint64>("startedSecondsAgo");
        QTest::addColumn<std::optional<int>>("days");
        QTest::newRow("36 hours") << qint64(36 * 3600) << std::optional<int>(1);
        QTest::newRow("10 hours in the future") << qint64(-10 * 3600) << std::optional<int>(0);
        QTest::newRow("exactly 7 days") << qint64(7 * 86'400) << std::optional<int>(7);
    }
    void observationWindow() {
        QFETCH(qint64, startedSecondsAgo);
        QFETCH(std::optional<int>, days);
        const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
        EngineSnapshot snapshot = makeSnapshot({}, now);
        snapshot.monitoringStartedAt = now.addSecs(-startedSecondsAgo);
        QCOMPARE(SharedReclaimPlan::observationDays(snapshot, now), days);
        QCOMPARE(SharedReclaimPlan::observationDays(EngineSnapshot::empty(), now), std::optional<int>());
    }

    void beforeTheFirstSample() {
        ScreenRig rig;
        const QList<ReclaimGroup> groups = rig.screen.groups();
        QCOMPARE(rig.screen.subtitle(), QStringLiteral("Scanning for models\u2026"));
        QCOMPARE(rig.screen.mainArea(groups), ReclaimScreenController::MainArea::scanning);
        QVERIFY(!rig.screen.showsFooter(groups));
        rig.screen.appeared();
        QVERIFY(rig.screen.selection().isEmpty());
        QCOMPARE(rig.analytics.events(), QStringList({QStringLiteral("reclaim_opened")}));
    }

    void seedingWaitsForCandidatesAndAnAppearance() {
        ScreenRig rig;
        rig.screen.appeared();
        DetectedModel recent = candidateModel(QStringLiteral("recent"), 1'000);
        recent.lastUsed = rig.live.clock.now().addDays(-1);
        rig.sample({recent});
        QCOMPARE(rig.screen.subtitle(), QStringLiteral("Nothing to reclaim right now"));
        QCOMPARE(rig.screen.mainArea(rig.screen.groups()), ReclaimScreenController::MainArea::empty);
        QVERIFY(!rig.screen.showsFooter(rig.screen.groups()));

        // Candidates arrive later: nothing is selected until the screen comes into view again.
        rig.sample({recent, candidateModel(QStringLiteral("idle"), 2'048), candidateModel(QStringLiteral("hot"), 10, true)});
        QVERIFY(rig.screen.selection().isEmpty());
        rig.screen.appeared();
        QCOMPARE(rig.screen.selection(), ids({"idle"}));
        QCOMPARE(rig.screen.subtitle(), QStringLiteral("2 models \u00b7 2 KB reclaimable"));

        // Seeded once: the user's clearing stays cleared.
        rig.screen.toggle(QStringLiteral("idle"));
        rig.screen.appeared();
        QVERIFY(rig.screen.selection().isEmpty());
    }

    void zeroSizedCandidatesShowTheEmptyStateWithAFooter() {
        ScreenRig rig;
        rig.sample({candidateModel(QStringLiteral("a"), 0)});
        const QList<ReclaimGroup> groups = rig.screen.groups();
        QCOMPARE(rig.screen.subtitle(), QStringLiteral("1 models \u00b7 0 reclaimable"));
        QCOMPARE(rig.screen.mainArea(groups), ReclaimScreenController::MainArea::empty);
        QVERIFY(rig.screen.showsFooter(groups));
    }

    void toggleAllAndPruning() {
        ScreenRig rig;
        rig.sample({candidateModel(QStringLiteral("a"), 1), candidateModel(QStringLiteral("b"), 2)});
        rig.screen.appeared();
        QCOMPARE(rig.screen.selection(), ids({"a", "b"}));
        QVERIFY(rig.screen.footer(rig.screen.groups()).allSelected);
        rig.screen.toggleAll();
        QVERIFY(rig.screen.selection().isEmpty());
        rig.screen.toggleAll();
        QCOMPARE(rig.screen.selection(), ids({"a", "b"}));

        // "a" is used again while the number of models stays: its id stays selected, counted by the
        // footer, but not in the bytes.
        DetectedModel usedA = candidateModel(QStringLiteral("a"), 1);
        usedA.lastUsed = rig.live.clock.now();
        rig.sample({usedA, candidateModel(QStringLiteral("b"), 2)});
        QCOMPARE(rig.screen.selection(), ids({"a", "b"}));
        ReclaimScreenController::FooterState footer = rig.screen.footer(rig.screen.groups());
        QCOMPARE(footer.selectedCount, 2);
        QCOMPARE(footer.selectedBytes, 2ull);
        QCOMPARE(footer.totalCandidates, qint64(1));
        QVERIFY(footer.allSelected);
        // Select all with every candidate selected clears the stale id too.
        rig.screen.toggleAll();
        QVERIFY(rig.screen.selection().isEmpty());
        rig.screen.toggleAll();
        QCOMPARE(rig.screen.selection(), ids({"b"}));

        rig.screen.toggle(QStringLiteral("a"));
        QCOMPARE(rig.screen.selection(), ids({"a", "b"}));
        // A change in the number of models prunes to the current candidates.
        rig.sample({usedA, candidateModel(QStringLiteral("b"), 2), candidateModel(QStringLiteral("c"), 3)});
        QCOMPARE(rig.screen.selection(), ids({"b"}));
    }

    // Two moved, one failed: the events in order, the footer's text, the failed id still selected, and the
    // sheet open until the scan after the move.
    void moveRoad() {
        ScreenRig rig;
        rig.sample({candidateModel(QStringLiteral("a"), 3'000'000), candidateModel(QStringLiteral("b"), 2'000'000),
                    candidateModel(QStringLiteral("c"), 1'000)},
                   3);
        rig.screen.appeared();
        rig.analytics.clear();
        rig.screen.requestMoveToTrash();
        QVERIFY(rig.screen.showsConfirmation());
        rig.screen.confirmMove();
        QVERIFY(rig.screen.isWorking());
        QCOMPARE(rig.trash.asked, QList<QStringList>({{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}}));

        TrashOutcome outcome;
        outcome.trashedIDs = {QStringLiteral("a"), QStringLiteral("b")};
        outcome.freedBytes = 5'000'000;
        outcome.failures = {{QStringLiteral("c"), QStringLiteral("c"), QStringLiteral("Couldn't move c to the Trash.")}};
        const int requests = rig.live.source.requests;
        rig.trash.finish(outcome);
        spinUntil([&] { return rig.screen.lastOutcome().has_value(); });
        QCOMPARE(rig.screen.lastOutcome()->summary(),
                 QStringLiteral("Moved 2 models to the Trash \u00b7 1 couldn't be moved"));
        QCOMPARE(rig.screen.selection(), ids({"c"}));
        // The refresh is under way: still working, the sheet still open.
        spinUntil([&] { return rig.live.source.requests == requests + 1; });
        QVERIFY(rig.screen.isWorking());
        QVERIFY(rig.screen.showsConfirmation());
        rig.deliver({candidateModel(QStringLiteral("c"), 1'000)}, 3);
        spinUntil([&] { return !rig.screen.isWorking(); });
        QVERIFY(!rig.screen.showsConfirmation());
        QCOMPARE(rig.screen.selection(), ids({"c"}));
        QCOMPARE(rig.analytics.events(),
                 QStringList({QStringLiteral("reclaim_selected bytes_bucket_mb=1 confidence=medium items=3"),
                              QStringLiteral("reclaim_confirmed"), QStringLiteral("reclaim_completed bytes_freed_bucket_mb=1"),
                              QStringLiteral("model_action action=remove result=ok"),
                              QStringLiteral("reclaim_failed reason=unknown"),
                              QStringLiteral("model_action action=remove reason=unknown result=failed")}));
    }

    void cancelAndConfirmAgainWhileMoving() {
        ScreenRig rig;
        rig.sample({candidateModel(QStringLiteral("a"), 3'000'000)});
        rig.screen.appeared();
        rig.screen.requestMoveToTrash();
        rig.screen.confirmMove();
        rig.analytics.clear();
        // A second confirmation starts nothing and closes the sheet.
        rig.screen.requestMoveToTrash();
        rig.screen.confirmMove();
        QCOMPARE(rig.trash.asked.size(), 1);
        QVERIFY(!rig.screen.showsConfirmation());
        rig.screen.requestMoveToTrash();
        rig.screen.cancelConfirmation();
        QVERIFY(!rig.screen.showsConfirmation());
        QVERIFY(rig.screen.isWorking());

        TrashOutcome outcome;
        outcome.trashedIDs = {QStringLiteral("a")};
        outcome.freedBytes = 3'000'000;
        rig.trash.finish(outcome);
        spinUntil([&] { return !rig.live.source.pending.empty(); });
        rig.deliver({});
        spinUntil([&] { return !rig.screen.isWorking(); });
        QVERIFY(rig.screen.selection().isEmpty());
        QCOMPARE(rig.analytics.events(),
                 QStringList({QStringLiteral("reclaim_selected bytes_bucket_mb=1 confidence=high items=1"),
                              QStringLiteral("reclaim_confirmed"),
                              QStringLiteral("reclaim_selected bytes_bucket_mb=1 confidence=high items=1"),
                              QStringLiteral("reclaim_cancelled"), QStringLiteral("reclaim_completed bytes_freed_bucket_mb=1"),
                              QStringLiteral("model_action action=remove result=ok")}));
    }

    void movingNothingSendsNoOutcome() {
        ScreenRig rig;
        rig.sample({candidateModel(QStringLiteral("a"), 3'000'000)});
        rig.screen.appeared();
        rig.screen.toggle(QStringLiteral("a"));
        rig.analytics.clear();
        rig.screen.requestMoveToTrash();
        rig.screen.dismissConfirmation();
        QVERIFY(!rig.screen.showsConfirmation());
        rig.screen.requestMoveToTrash();
        rig.screen.confirmMove();
        QCOMPARE(rig.trash.asked, QList<QStringList>({QStringList()}));
        rig.trash.finish(TrashOutcome{});
        spinUntil([&] { return !rig.live.source.pending.empty(); });
        rig.deliver({candidateModel(QStringLiteral("a"), 3'000'000)});
        spinUntil([&] { return !rig.screen.isWorking(); });
        QCOMPARE(rig.screen.lastOutcome(), std::optional<TrashOutcome>(TrashOutcome{}));
        QCOMPARE(rig.analytics.events(), QStringList({QStringLiteral("reclaim_confirmed")}));
    }

    // The screen's content, footer and subtitle and the sidebar's total read one plan per sample: each
    // candidate's file is asked about once a sample, however often and in whatever order the plan is
    // read. A new sample, a changed threshold or protected list plans again at the next read.
    void onePlanPerSampleForTheScreenAndTheSidebar() {
        LiveStateRig live;
        live.defaults.setValue(QStringLiteral("pref.storage.unusedThresholdDays"), 90);
        std::atomic<int> asked{0};
        SharedReclaimPlan plan(live.activity, live.clock, live.defaults, [&asked](const QString&) {
            ++asked;
            return std::optional<QString>();
        });
        RecordingAnalytics analytics;
        RecordingTrash trash;
        ReclaimScreenController screen(live.activity, trash, analytics.tracking(), live.clock, plan);
        QCOMPARE(plan.reclaimableBytes(), std::optional<quint64>());

        const auto readEverything = [&] {
            // The sidebar asks first: a worker starts the plan, and the screen takes it from there.
            plan.reclaimableBytes();
            screen.appeared();
            const QList<ReclaimGroup> groups = screen.groups();
            screen.subtitle();
            screen.mainArea(groups);
            screen.footer(screen.groups());
            return plan.reclaimableBytes();
        };
        const QList<DetectedModel> models{candidateModel(QStringLiteral("a"), 1'000),
                                          candidateModel(QStringLiteral("b"), 2'000)};
        live.sample(models);
        QCOMPARE(readEverything(), std::optional<quint64>(3'000));
        QCOMPARE(readEverything(), std::optional<quint64>(3'000));
        QCOMPARE(asked.load(), 2);

        live.clock.advanceSeconds(10);
        live.sample(models);
        readEverything();
        QCOMPARE(asked.load(), 4);

        DetectedModel recent = candidateModel(QStringLiteral("a"), 1'000);
        recent.lastUsed = live.clock.now().addDays(-40);
        live.clock.advanceSeconds(10);
        live.sample({recent, models.at(1)});
        QCOMPARE(readEverything(), std::optional<quint64>(2'000));
        QCOMPARE(asked.load(), 5);
        live.defaults.setValue(QStringLiteral("pref.storage.unusedThresholdDays"), 30);
        QCOMPARE(readEverything(), std::optional<quint64>(3'000));
        QCOMPARE(asked.load(), 7);
        live.defaults.setValue(QStringLiteral("pref.storage.protectedModelIDs"), QStringList{QStringLiteral("b")});
        readEverything();
        QCOMPARE(asked.load(), 9);
        QCOMPARE(screen.groups().at(0).candidates.at(0).confidence.status, ReclaimSafetyStatus::protected_);
    }

    // Without the screen, the sidebar's total is never planned on the main thread: a worker plans, the
    // last total stands meanwhile, and planned() says when the new one is in.
    void theSidebarsTotalIsPlannedOnAWorker() {
        LiveStateRig live;
        live.defaults.setValue(QStringLiteral("pref.storage.unusedThresholdDays"), 90);
        QThread* const mainThread = QThread::currentThread();
        std::atomic<int> asked{0};
        std::atomic<bool> askedOnTheMainThread{false};
        SharedReclaimPlan plan(live.activity, live.clock, live.defaults, [&](const QString&) {
            ++asked;
            if (QThread::currentThread() == mainThread)
                askedOnTheMainThread = true;
            return std::optional<QString>();
        });
        QSignalSpy planned(&plan, &SharedReclaimPlan::planned);

        live.sample({candidateModel(QStringLiteral("a"), 1'000), candidateModel(QStringLiteral("b"), 2'000)});
        QCOMPARE(plan.reclaimableBytes(), std::optional<quint64>());
        QVERIFY(planned.wait());
        QCOMPARE(plan.reclaimableBytes(), std::optional<quint64>(3'000));

        live.clock.advanceSeconds(10);
        live.sample({candidateModel(QStringLiteral("a"), 1'000)});
        QCOMPARE(plan.reclaimableBytes(), std::optional<quint64>(3'000));
        QVERIFY(planned.wait());
        QCOMPARE(plan.reclaimableBytes(), std::optional<quint64>(1'000));
        QCOMPARE(asked.load(), 3);
        QVERIFY(!askedOnTheMainThread);
    }

    // A plan let go of while nothing shows it leaves the sidebar's total standing; the next read plans
    // again, the same.
    void aPlanLetGoOfKeepsTheTotal() {
        LiveStateRig live;
        live.defaults.setValue(QStringLiteral("pref.storage.unusedThresholdDays"), 90);
        SharedReclaimPlan plan(live.activity, live.clock, live.defaults, [](const QString&) {
            return std::optional<QString>();
        });
        QSignalSpy planned(&plan, &SharedReclaimPlan::planned);
        live.sample({candidateModel(QStringLiteral("a"), 1'000), candidateModel(QStringLiteral("b"), 2'000)});
        const QList<ReclaimGroup> before = plan.groups();
        QCOMPARE(ReclaimPlanner::candidateCount(before), 2);
        plan.letGoOfPlan();
        QVERIFY(!plan.isCurrent());
        QCOMPARE(plan.reclaimableBytes(), std::optional<quint64>(3'000));
        QVERIFY(planned.wait());
        QVERIFY(plan.isCurrent());
        QCOMPARE(plan.reclaimableBytes(), std::optional<quint64>(3'000));
        QCOMPARE(plan.groups(), before);
        plan.letGoOfPlan();
        QCOMPARE(plan.groups(), before);
        QCOMPARE(plan.onDiskBytes(), quint64(3'000));
        // A plan a worker brings in after the plan was let go of keeps only its total.
        live.clock.advanceSeconds(10);
        live.sample({candidateModel(QStringLiteral("a"), 1'000)});
        QCOMPARE(plan.reclaimableBytes(), std::optional<quint64>(3'000));
        plan.letGoOfPlan();
        QVERIFY(planned.wait());
        QVERIFY(!plan.isCurrent());
        QCOMPARE(plan.reclaimableBytes(), std::optional<quint64>(1'000));
    }

    // A new sample of a large scan is planned on a worker: the screen reads the last plan at once (the
    // main thread never plans it), the new one replaces it when it is in, and a model that left is pruned
    // from the selection then. A changed setting is still planned at once.
    void aLargeScanIsPlannedOnAWorker() {
        LiveStateRig live;
        live.defaults.setValue(QStringLiteral("pref.storage.unusedThresholdDays"), 90);
        QThread* const mainThread = QThread::currentThread();
        std::atomic<int> askedOnTheMainThread{0};
        SharedReclaimPlan plan(live.activity, live.clock, live.defaults, [&](const QString&) {
            if (QThread::currentThread() == mainThread)
                ++askedOnTheMainThread;
            return std::optional<QString>();
        });
        RecordingAnalytics analytics;
        RecordingTrash trash;
        ReclaimScreenController screen(live.activity, trash, analytics.tracking(), live.clock, plan);
        // One more than the least a worker plans for, so the sample with one model fewer still is one.
        const qsizetype count = SharedReclaimPlan::backgroundPlanningFrom + 1;
        QList<DetectedModel> models;
        for (qsizetype i = 0; i < count; ++i)
            models.append(candidateModel(QStringLiteral("m%1").arg(i), 1'000));
        live.sample(models);
        screen.appeared();
        QCOMPARE(ReclaimPlanner::candidateCount(screen.groups()), count);
        QCOMPARE(screen.selection().size(), count);
        // The first plan is made where it is asked for.
        const int firstPlan = askedOnTheMainThread.load();
        QVERIFY(firstPlan > 0);

        QSignalSpy content(&screen, &ReclaimScreenController::contentChanged);
        live.clock.advanceSeconds(10);
        const QList<DetectedModel> fewer = models.mid(1);
        live.sample(fewer);
        QCOMPARE(ReclaimPlanner::candidateCount(screen.groups()), count);
        QVERIFY(!plan.isCurrent());
        QTRY_VERIFY(plan.isCurrent());
        QTRY_VERIFY(!content.isEmpty());
        QCOMPARE(ReclaimPlanner::candidateCount(screen.groups()), count - 1);
        QCOMPARE(screen.selection().size(), count - 1);
        QVERIFY(!screen.isSelected(QStringLiteral("m0")));
        QCOMPARE(askedOnTheMainThread.load(), firstPlan);

        live.defaults.setValue(QStringLiteral("pref.storage.protectedModelIDs"), QStringList{QStringLiteral("m1")});
        bool protectedAtOnce = false;
        for (const ReclaimGroup& group : screen.groups()) {
            for (const ReclaimCandidate& candidate : group.candidates)
                protectedAtOnce |= candidate.id == QStringLiteral("m1") &&
                                   candidate.confidence.status == ReclaimSafetyStatus::protected_;
        }
        QVERIFY(protectedAtOnce);
        QVERIFY(plan.isCurrent());
    }

    // A large scan's plan made on a worker: the on-disk figure beside it stays with the plan shown until
    // the new one is in, and a new sample whose plan equals the last one hands on the last plan's own
    // list, so the screen and its footer tell at once that nothing changed.
    void aLargeScansUnchangedPlanIsTheLastOne() {
        LiveStateRig live;
        live.defaults.setValue(QStringLiteral("pref.storage.unusedThresholdDays"), 90);
        SharedReclaimPlan plan(live.activity, live.clock, live.defaults,
                               [](const QString&) { return std::optional<QString>(); });
        RecordingAnalytics analytics;
        RecordingTrash trash;
        ReclaimScreenController screen(live.activity, trash, analytics.tracking(), live.clock, plan);
        QList<DetectedModel> models;
        for (qsizetype i = 0; i < SharedReclaimPlan::backgroundPlanningFrom; ++i)
            models.append(candidateModel(QStringLiteral("m%1").arg(i), 1'000));
        live.sample(models);
        screen.appeared();
        const QList<ReclaimGroup> first = screen.groups();
        const quint64 onDisk = quint64(models.size()) * 1'000;
        QCOMPARE(screen.onDiskBytes(), onDisk);
        const ReclaimScreenController::FooterState footer = screen.footer(first);
        QCOMPARE(footer.selectedBytes, onDisk);

        // The same models again: a new plan is made on a worker, equal to the last, and is the last.
        live.clock.advanceSeconds(10);
        live.sample(models);
        QCOMPARE(screen.groups().constData(), first.constData());
        QVERIFY(!plan.isCurrent());
        QTRY_VERIFY(plan.isCurrent());
        QCOMPARE(screen.groups().constData(), first.constData());
        QCOMPARE(screen.footer(screen.groups()), footer);

        // One model grows: until its plan is in, the figure beside the last plan is the last one.
        live.clock.advanceSeconds(10);
        models[0].diskSize = 5'000;
        live.sample(models);
        QCOMPARE(screen.onDiskBytes(), onDisk);
        QTRY_VERIFY(plan.isCurrent());
        QCOMPARE(screen.onDiskBytes(), onDisk + 4'000);
        QVERIFY(screen.groups().constData() != first.constData());
        QCOMPARE(plan.reclaimableBytes(), std::optional<quint64>(onDisk + 4'000));
        // The footer follows the new plan and a changed selection.
        QCOMPARE(screen.footer(screen.groups()).selectedBytes, onDisk + 4'000);
        screen.toggle(QStringLiteral("m0"));
        QCOMPARE(screen.footer(screen.groups()).selectedBytes, onDisk - 1'000);
        QCOMPARE(screen.footer(screen.groups()).selectedCount, qint64(models.size() - 1));
    }

    // The scan's file facts say whose files a model's are; the planner never asks the disk for a model
    // that carries them.
    void scannedFactsDecideWhoseFilesTheyAre() {
        ScreenRig rig;
        DetectedModel foreign = candidateModel(QStringLiteral("system"), 4'000);
        const QString reason = QStringLiteral("This model belongs to the user \u201collama\u201d.");
        foreign.fileFacts = ModelFileFacts{*foreign.diskPath, reason};
        DetectedModel own = candidateModel(QStringLiteral("mine"), 1'000);
        own.fileFacts = ModelFileFacts{*own.diskPath, std::nullopt};
        int asked = 0;
        SharedReclaimPlan plan(rig.live.activity, rig.live.clock, rig.live.defaults, [&asked](const QString&) {
            ++asked;
            return std::optional<QString>(QStringLiteral("asked the disk"));
        });
        rig.sample({foreign, own});
        const QList<ReclaimGroup> groups = plan.groups();
        QCOMPARE(asked, 0);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).candidates.size(), 1);
        QCOMPARE(groups.at(0).candidates.at(0).id, QStringLiteral("mine"));
        QCOMPARE(ReclaimPlanner::defaultSelection(groups), ids({"mine"}));
        QCOMPARE(plan.otherUsersModels(), (ReclaimPlanner::OtherUsersModels{1, 1, 4'000}));
        QCOMPARE(plan.onDiskBytes(), 5'000ull);
    }

    // The service's store alone: the hero, the sidebar, the candidate count and Select all promise
    // nothing, and the models are told of apart; with one model of the user's beside them, every figure
    // is that model's, and Select all + Move to Trash frees exactly what the sidebar said.
    void otherUsersModelsPromiseNothing() {
        ScreenRig rig;
        const QString reason = QStringLiteral("This model belongs to the user \u201collama\u201d.");
        QList<DetectedModel> theirs;
        for (const char* tag : {"llama3:8b", "llama3:latest"}) {
            DetectedModel model = candidateModel(QString::fromLatin1(tag), 500'000'000);
            model.diskPath = QStringLiteral("/usr/share/ollama/.ollama/models/blobs/sha256-1");
            model.fileFacts = ModelFileFacts{*model.diskPath, reason, FileIdentity{2049, 7}};
            theirs.append(model);
        }
        DetectedModel phi = candidateModel(QStringLiteral("phi3"), 301'400'000);
        phi.fileFacts = ModelFileFacts{*phi.diskPath, reason, FileIdentity{2049, 8}};
        theirs.append(phi);
        SharedReclaimPlan sidebar(rig.live.activity, rig.live.clock, rig.live.defaults);
        ReclaimScreenController screen(rig.live.activity, rig.trash, rig.analytics.tracking(), rig.live.clock,
                                       sidebar);
        rig.sample(theirs);
        screen.appeared();
        QCOMPARE(screen.mainArea(screen.groups()), ReclaimScreenController::MainArea::empty);
        QVERIFY(!screen.showsFooter(screen.groups()));
        QCOMPARE(screen.subtitle(), QStringLiteral("Nothing to reclaim right now"));
        QCOMPARE(sidebar.reclaimableBytes(), std::optional<quint64>(0));
        QCOMPARE(screen.otherUsersModels(), (ReclaimPlanner::OtherUsersModels{3, 1, 801'400'000}));
        screen.toggleAll();
        QVERIFY(screen.selection().isEmpty());

        DetectedModel mine = candidateModel(QStringLiteral("mine"), 1'000);
        mine.fileFacts = ModelFileFacts{*mine.diskPath, std::nullopt, FileIdentity{2049, 9}};
        rig.sample(theirs + QList{mine});
        QCOMPARE(screen.mainArea(screen.groups()), ReclaimScreenController::MainArea::candidates);
        QCOMPARE(sidebar.reclaimableBytes(), std::optional<quint64>(1'000));
        QCOMPARE(ReclaimPlanner::reclaimableBytes(screen.groups()), 1'000ull);
        QCOMPARE(screen.onDiskBytes(), 801'401'000ull);
        screen.toggleAll();
        const ReclaimScreenController::FooterState footer = screen.footer(screen.groups());
        QCOMPARE(footer.totalCandidates, qint64(1));
        QVERIFY(footer.allSelected);
        QCOMPARE(footer.selectedBytes, *sidebar.reclaimableBytes());
        QCOMPARE(screen.selection(), ids({"mine"}));
    }
};

QTEST_GUILESS_MAIN(ReclaimScreenControllerTest)
#include "tst_ReclaimScreenController.moc"
