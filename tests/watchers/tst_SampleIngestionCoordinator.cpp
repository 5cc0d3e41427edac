/*
 * Runs samples through the real alert, budget, battery saver and guard controllers and checks what
 * each pass leaves behind. A scan result handed to the activity model triggers its sample hook,
 * which starts a coordinator pass and keeps the pass's future, so that tests can wait for it. The
 * order of a pass is read from one shared log, written by the notifiers, the action service, the
 * history signal and the owner guess callback. Preferences have to be set before the sample that
 * should feel them, and the clock has to move between samples, because the coordinator passes on a
 * given sample time once.
 */
#include "actions/ModelActions.h"
#include "monitoring/ActivityModel.h"
#include "monitoring/MemoryHistoryStore.h"
#include "preferences/AppPreferences.h"
#include "watchers/AlertBadgeStore.h"
#include "watchers/AlertController.h"
#include "watchers/BatterySaverController.h"
#include "watchers/BudgetController.h"
#include "watchers/MemoryGuardController.h"
#include "watchers/SampleIngestionCoordinator.h"

#include "FanOutTestSupport.h"
#include "MonitoringFakes.h"
#include "RecordingAnalytics.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

const QString llama = QStringLiteral("ollama/llama3:8b");
// 2 × 2^30 = 2,147,483,648 bytes. That is above the 1 GB ceiling the tests set, in decimal or
// binary gigabytes, so one loaded model of this size is enough for a budget warning.
constexpr quint64 twoGB = 2ull << 30;

// The real watchers over recording notifiers, a recording action service and a scripted guard, fed by
// a real live-state object whose scans the test hands in. Every watcher writes to one log, so the
// order of a pass shows.
struct Harness : LiveStateRig {
    // The notifiers and the service hold this list's address. Declared ahead of them, it is
    // destroyed after them.
    QStringList log;
    RecordingAnalytics analytics;
    RecordingNotifier alertNotifier;
    RecordingNotifier guardNotifier;
    RecordingBudgetNotifier budgetNotifier;
    RecordingActionService service;
    AlertBadgeStore badge;
    // defaults and clock come from the base class, so they are built before any member here that
    // takes them.
    MemoryHistoryStore history{defaults, clock.now()};
    // Shared with the assessor, which moves into the guard below. This handle lets a test set the
    // next assessment and count the passes afterwards.
    std::shared_ptr<ScriptedAssessor::Script> script = std::make_shared<ScriptedAssessor::Script>();

    // The four controllers come before the coordinator, which works on these same objects: they
    // must be built before it and outlive it.
    AlertController alerts{std::make_shared<DefaultAlertEvaluator>(), &alertNotifier, prefs, &badge,
                           analytics.tracking()};
    BudgetController budget{prefs, analytics.tracking(), &budgetNotifier};
    BatterySaverController saver{prefs, power, service, analytics.tracking()};
    MemoryGuardController guard{std::make_unique<ScriptedAssessor>(script),
                                &guardNotifier,
                                prefs,
                                &badge,
                                service,
                                analytics.tracking()};
    // One inner list for each pass, holding the ids the owner guess callback was given.
    QList<QStringList> ownerGuessReports;
    SampleIngestionCoordinator coordinator{{alerts, budget, saver, guard,
                                            [this](const QList<DetectedModel>& models) {
                                                QStringList ids;
                                                for (const DetectedModel& model : models)
                                                    ids.append(model.id);
                                                ownerGuessReports.append(ids);
                                                log.append(QStringLiteral("owner guess"));
                                            },
                                            history, clock}};
    // Kept in the order the passes started, so passes[1] belongs to the second sample.
    QList<QFuture<void>> passes;

    Harness() {
        alertNotifier.log = &log;
        guardNotifier.log = &log;
        budgetNotifier.log = &log;
        service.log = &log;
        QObject::connect(&history, &MemoryHistoryStore::samplesChanged,
                         [this] { log.append(QStringLiteral("history")); });
        // As the application wires it: every sample starts one pass.
        activity.setOnSample([this] { passes.append(coordinator.ingest(activity)); });
    }

    // Switches every watcher on so that each leaves a mark in the log.
    void switchEverythingOn() {
        prefs.setAlertsMasterEnabled(true);
        prefs.setRamBudgetWarningEnabled(true);
        prefs.setRamBudgetCeilingGB(1);
        prefs.setBatterySaverEnabled(true);
        power.onBattery = true;
        prefs.setMemoryGuardEnabled(true);
        script->next = makeAssessment(MemoryGuardState::warning, llama);
    }

    // One sample of the given models, a minute after the previous, with every pass run to its end.
    void sample(const QList<DetectedModel>& models) {
        // Moved first, so that the sample's time differs from the last one ingested; a repeat of
        // that time would be passed over.
        clock.advance(60s);
        // Qualified because this method hides the base method of the same name; without the prefix
        // it would call itself without end.
        LiveStateRig::sample(models);
        settle();
    }
    void settle() {
        // The list is read again at each check, so a pass that starts while this spins is awaited
        // too. An empty list counts as finished.
        spinUntil([&] {
            return std::all_of(passes.begin(), passes.end(),
                               [](const QFuture<void>& f) { return f.isFinished(); });
        });
    }
};

DetectedModel withoutFigure(const QString& id) {
    // Loaded, but with its memory unknown. This is different from a figure of 0, as it leaves the
    // total of held memory unknown.
    return makeModel(id, Runtime::ollama, true, std::nullopt);
}

} // namespace

// Each test builds a Harness of its own, so no log, clock or pass carries over to the next.
class SampleIngestionCoordinatorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fansOutInAFixedOrder() {
        Harness h;
        h.switchEverythingOn();
        // Sets a state with nothing loaded, so that llama is new in the next sample. The entries
        // this pass leaves, the guard's first warning among them, are then cleared.
        h.sample({});
        h.log.clear();
        h.script->next = makeAssessment(MemoryGuardState::critical, llama); // worse: the guard notifies again
        h.sample({makeModel(llama, Runtime::ollama, true, twoGB)});
        // In terms of watchers: the alerts (authorize, then deliver), the owner guess, the budget,
        // the history, the battery saver's unload and last the guard. Moving a step inside the
        // coordinator changes this list. Alerts name the model by its id, the unload by its name
        // without the runtime prefix.
        QCOMPARE(
            h.log,
            (QStringList{QStringLiteral("authorize"), QStringLiteral("deliver backgroundModelLoad|") + llama,
                         QStringLiteral("owner guess"), QStringLiteral("budget"), QStringLiteral("history"),
                         QStringLiteral("unload llama3:8b"), QStringLiteral("deliver guard|") + llama}));
        QCOMPARE(h.coordinator.lastIngestedAt(), h.activity.lastSampledAt());
        QCOMPARE(h.ownerGuessReports.last(), QStringList{llama});
        QCOMPARE(h.history.samples().last().bytes, twoGB);
        QCOMPARE(h.history.samples().last().date, *h.activity.lastSampledAt()); // the sample's time
        QCOMPARE(h.budget.activeWarning()->heldBytes, twoGB);
    }

    // The second ingest is called directly, without a new sample, so the activity still carries
    // the time already passed on. Its future must be finished on return, before any events run,
    // and the events, log and history must stay as they were copied beforehand.
    void sameSampleTimeIsPassedOnOnce() {
        Harness h;
        h.switchEverythingOn();
        h.sample({});
        h.sample({makeModel(llama, Runtime::ollama, true, twoGB)});
        const QStringList events = h.analytics.events();
        const QStringList log = h.log;
        const qsizetype points = h.history.samples().size();
        QSignalSpy spy(&h.coordinator, &SampleIngestionCoordinator::lastIngestedAtChanged);
        QFuture<void> again = h.coordinator.ingest(h.activity);
        QVERIFY(again.isFinished());
        h.settle();
        QCOMPARE(h.analytics.events(), events);
        QCOMPARE(h.log, log);
        QCOMPARE(h.history.samples().size(), points);
        QCOMPARE(spy.size(), 0);
    }

    // No sample has been taken, so the sampled and the last ingested time are both empty. They
    // must not count as a repeat: the pass still runs, and only the history, whose points need a
    // date, is left out.
    void withoutASampleTimeEverythingButTheHistoryRuns() {
        Harness h;
        h.switchEverythingOn();
        QSignalSpy budgetState(&h.budget, &BudgetController::stateChanged);
        QFuture<void> pass = h.coordinator.ingest(h.activity);
        spinUntil([&] { return pass.isFinished(); });
        QVERIFY(!h.coordinator.lastIngestedAt());
        QCOMPARE(h.ownerGuessReports.size(), 1);
        QCOMPARE(budgetState.size(), 1); // nothing loaded holds 0 bytes
        QVERIFY(h.history.samples().isEmpty());
        QCOMPARE(h.script->passes.size(), 1);
    }

    // One loaded model without a figure makes the whole total unknown; the 2 GB known for the
    // other is not passed off as the sum. Budget and history then keep their last state instead of
    // taking a value that is too low.
    void unknownHeldTotalSkipsBudgetAndHistory() {
        Harness h;
        h.switchEverythingOn();
        h.sample({makeModel(llama, Runtime::ollama, true, twoGB)});
        QVERIFY(h.budget.activeWarning());
        const qsizetype points = h.history.samples().size();
        QSignalSpy budgetState(&h.budget, &BudgetController::stateChanged);
        h.log.clear();
        // With the 60 s that sample() adds, 180 s separate the two samples. A missing point is
        // therefore due to the unknown total, not to the spacing.
        h.clock.advance(120s); // past the history's spacing
        h.sample(
            {makeModel(llama, Runtime::ollama, true, twoGB), withoutFigure(QStringLiteral("ollama/phi3"))});
        QVERIFY(!h.activity.memoryHeld());
        QCOMPARE(budgetState.size(), 0);
        QVERIFY(h.budget.activeWarning()); // the banner keeps what it showed
        QCOMPARE(h.history.samples().size(), points);
        // The others still saw it: the alert for the new model, the battery saver, the guard.
        QCOMPARE(h.log, (QStringList{QStringLiteral("authorize"),
                                     QStringLiteral("deliver backgroundModelLoad|ollama/phi3"),
                                     QStringLiteral("owner guess"), QStringLiteral("unload phi3")}));
        // The guard assessed both samples. Its state stayed at warning, so the log above holds no
        // second delivery.
        QCOMPARE(h.script->passes.size(), 2);
    }

    // A model that is listed but not loaded gives a known total of 0, which is not the same as an
    // unknown one: the budget evaluates it and the history stores a point, though no series is
    // started for the model.
    void nothingLoadedRecordsAZeroPoint() {
        Harness h;
        h.prefs.setRamBudgetWarningEnabled(true);
        QSignalSpy budgetState(&h.budget, &BudgetController::stateChanged);
        h.sample({makeModel(QStringLiteral("ollama/listed"), Runtime::ollama, false)});
        QCOMPARE(budgetState.size(), 1);
        QVERIFY(!h.budget.activeWarning());
        QCOMPARE(h.history.samples().size(), 1);
        QCOMPARE(h.history.samples().first().bytes, quint64(0));
        QVERIFY(h.history.series().isEmpty());
    }

    void historyGetsEveryLoadedModelWithAFigure() {
        Harness h;
        h.sample({makeModel(llama, Runtime::ollama, true, twoGB),
                  makeModel(QStringLiteral("lm_studio/qwen"), Runtime::lmStudio, true, 1000),
                  makeModel(QStringLiteral("ollama/listed"), Runtime::ollama, false)});
        // 2,147,483,648 + 1,000 = 2,147,484,648 bytes. The listed model is not loaded, so it adds
        // nothing to the sum and gets no series.
        QCOMPARE(h.history.samples().first().bytes, twoGB + 1000);
        QCOMPARE(h.history.series().size(), 2);
        QVERIFY(h.history.series().contains(llama));
        QCOMPARE(h.history.series().value(llama).displayName, QStringLiteral("llama3:8b"));
    }

    // Samples are handed in step by step here, because Harness::sample() waits for every pass and
    // would never get past a delivery that is being held.
    void aWaitingPassDoesNotHoldUpTheNext() {
        Harness h;
        h.switchEverythingOn();
        h.script->next = MemoryGuardAssessment::watching();
        h.sample({});
        // Set only after the empty sample has settled, so passes[0] is already finished and the
        // holding starts with passes[1].
        h.alertNotifier.holdDeliveries = true;
        h.clock.advance(60s);
        // The scan is requested first and answered by the delivery on the next line; the future
        // ends once the sample is taken.
        QFuture<void> first = h.activity.sampleOnce();
        h.source.deliver(makeSnapshot({makeModel(llama, Runtime::ollama, true, twoGB)}, h.clock.now()));
        spinUntil([&] { return first.isFinished() && h.alertNotifier.heldDeliveries.size() == 1; });
        QVERIFY(!h.passes[1].isFinished()); // the pass waits in the alerts

        h.clock.advance(60s);
        QFuture<void> second = h.activity.sampleOnce();
        h.source.deliver(makeSnapshot({makeModel(llama, Runtime::ollama, true, twoGB),
                                       makeModel(QStringLiteral("ollama/phi3"), Runtime::ollama, true, 10)},
                                      h.clock.now()));
        // The next pass starts all the same, and waits on its own alert.
        spinUntil([&] { return second.isFinished() && h.alertNotifier.heldDeliveries.size() == 2; });
        // Both passes are still waiting, so the ingested time is set before the alerts are awaited
        // and not at the end of a pass.
        QCOMPARE(h.coordinator.lastIngestedAt(), h.activity.lastSampledAt());

        // Released one at a time, oldest first, to show that the earlier pass can end while the
        // later one still waits.
        QVERIFY(h.alertNotifier.heldDeliveries.finishOldest());
        spinUntil([&] { return h.passes[1].isFinished(); });
        QVERIFY(h.alertNotifier.heldDeliveries.finishOldest());
        h.settle();
        // Each model was unloaded once by the battery saver, each sample reached the guard once.
        QCOMPARE(h.service.unloadedNames, (QStringList{QStringLiteral("llama3:8b"), QStringLiteral("phi3")}));
        // The three are the empty sample, the one with llama and the one with both models.
        QCOMPARE(h.script->passes.size(), 3);
    }

    void liveFactoryBuildsEveryWatcher() {
        Harness h;
        h.prefs.setRamBudgetWarningEnabled(true);
        h.prefs.setRamBudgetCeilingGB(1);
        h.prefs.setBatterySaverEnabled(true);
        h.power.onBattery = true;
        std::unique_ptr<SampleIngestionCoordinator> live = SampleIngestionCoordinator::makeLive({
            .prefs = h.prefs,
            .defaults = h.defaults,
            .clock = h.clock,
            .analytics = h.analytics.tracking(),
            .badge = h.badge,
            .history = h.history,
            .power = h.power,
            .systemMemory = h.systemMemory,
            .guardUnloadService = h.service,
            .reportOwnerGuesses =
                [&h](const QList<DetectedModel>&) { h.log.append(QStringLiteral("owner guess")); },
        });
        // The alerts and the guard each reach the desktop through a notification service of their own.
        QCOMPARE(live->notificationSchedulers().size(), 2);
        QVERIFY(live->notificationSchedulers().first() != live->notificationSchedulers().last());
        // The saver starts with the no-op service. The recording service passed in above is meant
        // for the guard, which is why its list of unloaded names has to stay empty below.
        QCOMPARE(&live->batterySaver().actionService(),
                 static_cast<ModelActionService*>(&NoopModelActionService::shared()));

        // Takes the place of the harness's own hook, so the sample reaches the live coordinator
        // alone; otherwise the log below would show the owner guess twice.
        h.activity.setOnSample([&] { h.passes.append(live->ingest(h.activity)); });
        h.sample({makeModel(llama, Runtime::ollama, true, twoGB)});
        QCOMPARE(h.log, (QStringList{QStringLiteral("owner guess"), QStringLiteral("history")}));
        QVERIFY(live->budget().activeWarning()); // shown by the banner only: there is no budget notifier
        // A refused unload still puts the model in the episode's set; the failure itself shows in
        // the analytics event checked at the end.
        QCOMPARE(live->batterySaver().pausedThisEpisode(),
                 QSet<QString>{llama}); // refused by the no-op service
        QVERIFY(h.service.unloadedNames.isEmpty());
        QCOMPARE(live->lastIngestedAt(), h.activity.lastSampledAt());
        QCOMPARE(h.history.samples().last().bytes, twoGB);
        QVERIFY(h.analytics.events().contains(
            QStringLiteral("model_action action=unload reason=unsupported result=failed")));
    }
};

// Creates a QCoreApplication, which is enough for the signals and futures used here, so no display
// is needed.
QTEST_GUILESS_MAIN(SampleIngestionCoordinatorTest)
#include "tst_SampleIngestionCoordinator.moc"
