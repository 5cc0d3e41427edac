/*
 * Checks the onboarding logic without building a widget: the controller's steps, reports and
 * timing first, then the texts and figures for the pages, folder access, start at login, the
 * stored flag and the glyph's shape. The controller tests share one pattern: a rig supplies the
 * clock, samples and recorded analytics, a Flow puts a controller on top, and the test calls
 * appear, getStarted, leavePermission, scanComplete, leaveResults and finish in that order. What
 * comes out is read from the list of recorded events, so both the wording and the order of events
 * are fixed here. The rig has to be declared before the Flow that uses it, and the tests move its
 * clock by hand.
 */
#include "onboarding/FolderAccess.h"
#include "onboarding/OnboardingFlowController.h"
#include "onboarding/OnboardingGate.h"
#include "onboarding/OnboardingGlyphGeometry.h"
#include "onboarding/OnboardingMenuBarStep.h"
#include "onboarding/OnboardingPermissionStep.h"
#include "onboarding/OnboardingPresentation.h"
#include "ui/SharedTexts.h"

#include "OnboardingTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

// The flow's controller over a rig, with the calls of onComplete counted.
struct Flow {
    // The completion callback holds the address of this Flow, so the object has to stay where it
    // was built for as long as the controller may call back.
    explicit Flow(OnboardingRig& rig)
        : controller(rig.live.activity, rig.analytics.tracking(), rig.live.clock, rig.services().makeTimer,
                     [this] { ++completions; }) {}
    OnboardingFlowController controller;
    // Set to 0 after the controller above is constructed, because members are initialised in the
    // order they are declared. The count therefore covers completions that come after
    // construction.
    int completions = 0;
};

// The text of the event expected when a step comes up. The argument is the step's analytics name,
// such as "menu_bar".
QString shown(const char* step) { return QStringLiteral("onboarding_step_shown step=") + QLatin1String(step); }

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name without that ending. The class has no members, so nothing carries over
// from one test to the next.
class OnboardingRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepsHaveFixedRawValuesAndAnalyticsNamesByName() {
        // Raw values 0 to 5 must convert to a step and back to the same number.
        for (int raw = 0; raw < 6; ++raw)
            QCOMPARE(int(*onboardingStepFromRawValue(raw)), raw);
        // The nearest values outside the range on either side: both give an empty optional instead
        // of a step.
        QVERIFY(!onboardingStepFromRawValue(-1));
        QVERIFY(!onboardingStepFromRawValue(6));
        QStringList names;
        // Collecting the names by walking allOnboardingSteps also pins the order of that list.
        for (const OnboardingStep step : allOnboardingSteps)
            names << rawValue(analyticsStep(step));
        // The last two differ from analytics' own order: mapped by name, not position.
        QCOMPARE(names, QStringList({u"welcome"_qs, u"permission"_qs, u"scanning"_qs, u"results"_qs, u"menu_bar"_qs,
                                     u"empty"_qs}));
    }

    void scanSecondsRoundHalvesAwayAndNeverGoNegative_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("just started") << 0.0 << qint64(0);
        QTest::newRow("below a half") << 0.49 << qint64(0);
        QTest::newRow("a half") << 0.5 << qint64(1);
        QTest::newRow("2.4 s") << 2.4 << qint64(2);
        // Tells the rounding rule apart from rounding halves to even, which would give 2 here.
        QTest::newRow("2.5 s") << 2.5 << qint64(3);
        QTest::newRow("2.51 s") << 2.51 << qint64(3);
        QTest::newRow("3.49 s") << 3.49 << qint64(3);
        // Rounding alone would give -3 for a clock that ran backwards; the result is held at 0.
        QTest::newRow("backwards") << -2.5 << qint64(0);
    }
    void scanSecondsRoundHalvesAwayAndNeverGoNegative() {
        QFETCH(double, elapsed);
        QFETCH(qint64, seconds);
        // Starting at 5 s keeps the end above zero even in the backwards row, where now is 2.5 s.
        const std::chrono::nanoseconds start = 5s;
        const auto now = start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::duration<double>(elapsed));
        QCOMPARE(OnboardingFlowController::scanSeconds(start, now), seconds);
        // Without a start there is nothing to measure, so the answer is 0 whatever the end is.
        QCOMPARE(OnboardingFlowController::scanSeconds(std::nullopt, now), qint64(0));
    }

    void theRoadDependsOnWhatTheFirstScanFound_data() {
        QTest::addColumn<int>("apps");
        QTest::addColumn<int>("models");
        QTest::addColumn<QString>("next");
        // One kind of finding is enough for the results page. Only the row with both counts at
        // zero leads to the empty page.
        QTest::newRow("apps and models") << 2 << 3 << u"results"_qs;
        QTest::newRow("apps only") << 1 << 0 << u"results"_qs;
        QTest::newRow("models only") << 0 << 1 << u"results"_qs;
        QTest::newRow("nothing") << 0 << 0 << u"empty"_qs;
    }
    void theRoadDependsOnWhatTheFirstScanFound() {
        QFETCH(int, apps);
        QFETCH(int, models);
        QFETCH(QString, next);
        OnboardingRig rig;
        Flow flow(rig);
        flow.controller.appear();
        flow.controller.getStarted();
        flow.controller.leavePermission();
        // 2.5 s lies on the half, so the report below must say seconds=3.
        rig.advance(2500ms);
        // The sample has to be in before scanComplete, which picks the next step and the reported
        // counts from it.
        rig.sample(scanOf(apps, models, rig.live.clock.now()));
        flow.controller.scanComplete();
        QCOMPARE(rawValue(analyticsStep(flow.controller.step())), next);
        // The first four events are the start and the welcome, permission and scanning steps. For
        // runtimes_found, having models counts once and having apps counts once: 2 apps and 3
        // models give 2, and 1 app alone gives 1.
        QCOMPARE(rig.analytics.events().mid(4),
                 QStringList({QStringLiteral("onboarding_scan_finished models_found=%1 runtimes_found=%2 seconds=3")
                                  .arg(models)
                                  .arg(int(models > 0) + int(apps > 0)),
                              QStringLiteral("onboarding_step_shown step=") + next}));
    }

    void eventsComeInTheirOrderAndEachStepOnce() {
        OnboardingRig rig;
        Flow flow(rig);
        flow.controller.appear();
        // A second appear must repeat neither onboarding_started nor the welcome step.
        flow.controller.appear();
        flow.controller.getStarted();
        flow.controller.getStarted(); // pressed again while leaving: no second report
        flow.controller.leavePermission();
        // 1.4 s is below the half, so the scan is reported with seconds=1.
        rig.live.clock.advance(1400ms);
        rig.sample(scanOf(1, 2, rig.live.clock.now()));
        // This test does not announce the scanning page to the controller; it ends the scan by
        // calling scanComplete itself, without relying on the settle wait.
        flow.controller.scanComplete();
        flow.controller.scanComplete(); // reported once, the step decided again
        flow.controller.leaveResults();
        flow.controller.leaveResults();
        flow.controller.finish();
        flow.controller.finish();
        // Skipping after the flow has finished must not add onboarding_abandoned behind
        // onboarding_completed, nor call back a second time.
        flow.controller.skipSetup();
        QCOMPARE(rig.analytics.events(),
                 QStringList({u"onboarding_started"_qs, shown("welcome"), shown("permission"), shown("scanning"),
                              u"onboarding_scan_finished models_found=2 runtimes_found=2 seconds=1"_qs,
                              shown("results"), shown("menu_bar"), u"onboarding_completed"_qs}));
        QCOMPARE(flow.completions, 1);
        QVERIFY(flow.controller.isFinished());
    }

    void skippingReportsTheStepShownThenAndCompletesOnce_data() {
        // How many of the calls in the steps array are made before skipping. The "empty" row stops
        // at 3 because scanComplete, the third call, already lands on the empty page when nothing
        // was found.
        QTest::addColumn<int>("forward");
        QTest::addColumn<bool>("foundSomething");
        QTest::addColumn<QString>("lastStep");
        QTest::newRow("welcome") << 0 << true << u"welcome"_qs;
        QTest::newRow("permission") << 1 << true << u"permission"_qs;
        QTest::newRow("scanning") << 2 << true << u"scanning"_qs;
        QTest::newRow("results") << 3 << true << u"results"_qs;
        QTest::newRow("menu bar") << 4 << true << u"menu_bar"_qs;
        QTest::newRow("empty") << 3 << false << u"empty"_qs;
    }
    void skippingReportsTheStepShownThenAndCompletesOnce() {
        QFETCH(int, forward);
        QFETCH(bool, foundSomething);
        QFETCH(QString, lastStep);
        OnboardingRig rig;
        Flow flow(rig);
        flow.controller.appear();
        // Given before the walk starts, so that scanComplete finds a sample to decide on. One app
        // is enough to reach the results page.
        rig.sample(scanOf(foundSomething ? 1 : 0, 0, rig.live.clock.now()));
        // The order matters: each call leaves the step that the call before it led to.
        const std::function<void()> steps[] = {[&] { flow.controller.getStarted(); },
                                               [&] { flow.controller.leavePermission(); },
                                               [&] { flow.controller.scanComplete(); },
                                               [&] { flow.controller.leaveResults(); }};
        for (int index = 0; index < forward; ++index)
            steps[index]();
        flow.controller.skipSetup();
        flow.controller.skipSetup();
        // Once skipped, the flow stays abandoned: finish must not add onboarding_completed.
        flow.controller.finish();
        QCOMPARE(rig.analytics.events().last(), u"onboarding_abandoned last_step="_qs + lastStep);
        QCOMPARE(rig.analytics.events().filter(u"onboarding_abandoned"_qs).size(), 1);
        QVERIFY(rig.analytics.events().filter(u"onboarding_completed"_qs).isEmpty());
        QCOMPARE(flow.completions, 1);
    }

    void theSettleWaitRunsFromTheFirstSampleOnTheMonotonicClock() {
        OnboardingRig rig;
        Flow flow(rig);
        flow.controller.appear();
        flow.controller.getStarted();
        flow.controller.leavePermission();
        flow.controller.scanningPageShown();
        // Showing the page is not enough to start the wait; a first sample is needed too.
        QCOMPARE(flow.controller.pendingSettleWaits(), 0);
        rig.sample(scanOf(0, 1, rig.live.clock.now()));
        QCOMPARE(flow.controller.pendingSettleWaits(), 1);
        // A wall clock set back changes nothing: the wait and the seconds count on the monotonic clock.
        rig.live.clock.setWallTime(rig.live.clock.now().addSecs(-3600));
        // The wait lasts 650 ms: one millisecond short of that nothing ends and the step is still
        // scanning. The next millisecond ends it.
        QCOMPARE(rig.advance(649ms), 0);
        QCOMPARE(flow.controller.step(), OnboardingStep::scanning);
        QCOMPARE(rig.advance(1ms), 1);
        QCOMPARE(flow.controller.step(), OnboardingStep::results);
        // 650 ms is 0.65 s, which rounds up to seconds=1. The wall clock, now an hour back, would
        // have given a negative span and so 0.
        QVERIFY(rig.analytics.events().contains(u"onboarding_scan_finished models_found=1 runtimes_found=1 seconds=1"_qs));
        QCOMPARE(flow.controller.pendingSettleWaits(), 0);
    }

    void aPageThatAppearsAfterTheFirstSampleWaitsAtOnceAndSkippingDoesNotStopTheWait() {
        OnboardingRig rig;
        // The sample arrives before the controller even exists, so the wait can only begin once
        // the page is shown.
        rig.sample(scanOf(0, 0, rig.live.clock.now()));
        Flow flow(rig);
        flow.controller.appear();
        flow.controller.getStarted();
        flow.controller.leavePermission();
        flow.controller.scanningPageShown();
        QCOMPARE(flow.controller.pendingSettleWaits(), 1);
        flow.controller.skipSetup();
        // Hiding the page after the skip leaves the running wait in place, as the scan event below
        // shows.
        flow.controller.scanningPageHidden();
        rig.advance(650ms);
        // The wait still ends in the scan's report; the step it sets belongs to a flow on its way out.
        QCOMPARE(rig.analytics.events().mid(4),
                 QStringList({u"onboarding_abandoned last_step=scanning"_qs,
                              u"onboarding_scan_finished models_found=0 runtimes_found=0 seconds=1"_qs,
                              shown("empty")}));
        QCOMPARE(flow.completions, 1);
    }

    void scanningPageStates() {
        EngineSnapshot snapshot = scanOf(2, 12, QDateTime::currentDateTimeUtc());
        // Three processes, two apps and twelve models give the rows different counts, so a
        // mixed-up row would show.
        snapshot.processes.resize(3);
        // With false as the first argument the counts already in the snapshot are not shown: the
        // rows say "scanning…" or "waiting" instead of a number.
        const onboarding::ScanningPresentation looking = onboarding::scanningPresentation(false, snapshot);
        QCOMPARE(looking.title, u"Looking around your computer"_qs);
        QCOMPARE(looking.rows,
                 QList<onboarding::ScanCheckRow>({{u"Running processes"_qs, OnboardingCheckState::active, u"scanning…"_qs},
                                                  {u"Apps that use local models"_qs, OnboardingCheckState::active,
                                                   u"scanning…"_qs},
                                                  {u"Models on disk"_qs, OnboardingCheckState::waiting, u"waiting"_qs}}));
        const onboarding::ScanningPresentation done = onboarding::scanningPresentation(true, snapshot);
        QCOMPARE(done.title, u"Done looking around"_qs);
        QCOMPARE(done.rows.at(0).detail, u"3 found"_qs);
        QCOMPARE(done.rows.at(1).detail, u"2 found"_qs);
        QCOMPARE(done.rows.at(2).detail, u"12 found"_qs);
        for (const onboarding::ScanCheckRow& row : done.rows)
            QCOMPARE(row.state, OnboardingCheckState::done);
        // An empty snapshot still counts as a finished look around and reads "0 found".
        QCOMPARE(onboarding::scanningPresentation(true, EngineSnapshot::empty()).rows.at(2).detail, u"0 found"_qs);
    }

    void resultsTilesAndNote() {
        // A fixed time in UTC keeps a day at exactly 86,400 seconds, which the monitoring checks
        // further down depend on.
        const QDateTime captured(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);
        EngineSnapshot snapshot = scanOf(3, 0, captured);
        // Applications only: zero figures, "0" on disk, no note, the last tile still highlighted.
        QList<onboarding::ResultsTile> tiles = onboarding::resultsTiles(snapshot);
        QCOMPARE(tiles, QList<onboarding::ResultsTile>({{u"3"_qs, u"apps that use local models"_qs, false},
                                                        {u"0"_qs, u"models on your disk"_qs, false},
                                                        {u"0"_qs, u"on disk for the models found"_qs, false},
                                                        {u"0"_qs, u"not observed in use"_qs, true}}));
        QVERIFY(!onboarding::resultsNote(snapshot));

        DetectedModel onDisk = makeModel(u"gguf/a"_qs, Runtime::llamaCpp, false);
        onDisk.diskSize = 3ull << 30;
        DetectedModel used = makeModel(u"gguf/b"_qs, Runtime::llamaCpp, false);
        used.diskSize = 1ull << 30;
        // Having been used once, a day before the capture, is enough to take this model out of the
        // "not observed in use" count.
        used.lastUsed = captured.addDays(-1);
        // Reported by a runtime without a file: counted, adds nothing to the total.
        const DetectedModel reported = makeModel(u"ollama/c"_qs, Runtime::ollama, true);
        snapshot.models = {onDisk, used, reported};
        tiles = onboarding::resultsTiles(snapshot);
        QCOMPARE(tiles.at(1).value, u"3"_qs);
        // 3 GiB for the first model plus 1 GiB for the second.
        QCOMPARE(tiles.at(2).value, formatMemoryBytes(4ull << 30));
        QCOMPARE(tiles.at(3).value, u"2"_qs);
        QCOMPARE(*onboarding::resultsNote(snapshot), u"2 of those models were not observed in use yet."_qs);

        // Two Ollama tags naming one weights blob: two models, one file on disk.
        DetectedModel tag = makeModel(u"ollama/llama3:8b"_qs, Runtime::ollama, false);
        tag.diskPath = u"/home/u/.ollama/models/blobs/sha256-1"_qs;
        tag.diskSize = 2ull << 30;
        // The copy keeps the path and the size and differs only in its id. The total must
        // therefore be 3 + 2 = 5 GiB, where adding up the models one by one would give 7.
        DetectedModel sameBlob = tag;
        sameBlob.id = u"ollama/llama3:latest"_qs;
        snapshot.models = {onDisk, tag, sameBlob};
        tiles = onboarding::resultsTiles(snapshot);
        QCOMPARE(tiles.at(1).value, u"3"_qs);
        QCOMPARE(tiles.at(2).value, formatMemoryBytes(5ull << 30));
        // One file under two names in two runtimes' folders (a hard link): the scan's facts tell it.
        DetectedModel studio = makeModel(u"lm_studio/x"_qs, Runtime::lmStudio, false);
        studio.diskPath = u"/home/u/.lmstudio/models/p/r/x.gguf"_qs;
        studio.diskSize = 1ull << 30;
        // The file identity is the link between this model and the next one; its two numbers
        // matter only in being the same for both.
        studio.fileFacts = ModelFileFacts{*studio.diskPath, std::nullopt, FileIdentity{2049, 7}};
        DetectedModel loose = studio;
        loose.id = u"gguf/x"_qs;
        loose.diskPath = u"/home/u/models/x.gguf"_qs;
        // The resolved path is changed along with the disk path, so no path can match and only the
        // shared identity is left to join the two. The total is 3 + 1 = 4 GiB, not 5.
        loose.fileFacts->resolvedPath = *loose.diskPath;
        snapshot.models = {onDisk, studio, loose};
        tiles = onboarding::resultsTiles(snapshot);
        QCOMPARE(tiles.at(1).value, u"3"_qs);
        QCOMPARE(tiles.at(2).value, formatMemoryBytes(4ull << 30));
        QCOMPARE(tiles.at(2).caption, u"on disk for the models found"_qs);

        snapshot.models = {onDisk};
        // One second short of a day counts as no whole day, so the note ends in "yet" instead of
        // naming a duration.
        snapshot.monitoringStartedAt = captured.addSecs(-86'399);
        QCOMPARE(onboarding::wholeDaysOfMonitoring(snapshot), 0);
        QCOMPARE(*onboarding::resultsNote(snapshot), u"1 of those models was not observed in use yet."_qs);
        // Exactly 86,400 seconds make the first whole day, and the note switches to "during 1
        // day", in the singular.
        snapshot.monitoringStartedAt = captured.addSecs(-86'400);
        QCOMPARE(*onboarding::resultsNote(snapshot),
                 u"1 of those models was not observed in use during 1 day of monitoring."_qs);
        // Days are rounded down: two days and five seconds are 2.
        snapshot.monitoringStartedAt = captured.addDays(-2).addSecs(-5);
        QCOMPARE(onboarding::wholeDaysOfMonitoring(snapshot), 2);
        // Monitoring that seems to start after the capture gives 0 and not a negative number of
        // days.
        snapshot.monitoringStartedAt = captured.addDays(1);
        QCOMPARE(onboarding::wholeDaysOfMonitoring(snapshot), 0);
    }

    void menuBarTextsSpeakOfTheTrayAndWhenThereIsNone() {
        QCOMPARE(onboarding::displayModeChoices().size(), 3);
        QCOMPARE(onboarding::displayModeChoices().at(1).second, u"Icon + memory"_qs);
        const auto withTray = onboarding::menuBarChoiceRows(true);
        // Without a tray the first row has to say so and point to the window instead.
        const auto without = onboarding::menuBarChoiceRows(false);
        QCOMPARE(withTray.at(0).title, u"Show Tarnwell in the tray"_qs);
        QVERIFY(without.at(0).caption.contains(u"no tray"_qs));
        QVERIFY(without.at(0).caption.contains(u"window"_qs));
        // Both sets of rows are searched, so wording that does not fit a tray cannot slip in
        // through the less common one.
        for (const auto& rows : {withTray, without}) {
            for (const auto& row : rows)
                QVERIFY2(!row.caption.contains(u"clock"_qs) && !row.title.contains(u"menu bar"_qs),
                         qPrintable(row.title));
        }
        // The title names the place the rows do.
        QCOMPARE(onboarding::menuBarTitle(), u"How should it live in your tray?"_qs);
    }

    void launchAtLoginFollowsChangesOnlyWhileShownAndARefusalTurnsBackOff() {
        OnboardingRig rig;
        OnboardingMenuBarStep step(rig.live.prefs, *rig.launchAtLogin);
        rig.live.prefs.setLaunchAtLogin(true); // not shown: nothing registered
        QVERIFY(!QFile::exists(rig.launchAtLogin->entryPath()));
        // Back to off before the step is shown, so that the next switch to on is a real change for
        // it to follow.
        rig.live.prefs.setLaunchAtLogin(false);
        step.setShown(true);
        rig.live.prefs.setLaunchAtLogin(true);
        QVERIFY(QFile::exists(rig.launchAtLogin->entryPath()));
        rig.live.prefs.setLaunchAtLogin(false);
        QVERIFY(!QFile::exists(rig.launchAtLogin->entryPath()));
        QVERIFY(!step.launchAtLoginProblem());

        // A file where the autostart folder should be: the desktop cannot take the entry.
        QVERIFY(QDir(rig.home.path(u".config/autostart"_qs)).removeRecursively());
        rig.home.writeFile(u".config/autostart"_qs, "not a folder");
        rig.live.prefs.setLaunchAtLogin(true);
        // The step itself turned the preference back off, so it does not claim a registration that
        // failed.
        QVERIFY(!rig.live.prefs.launchAtLogin());
        QVERIFY(step.launchAtLoginProblem());
        // The preference changed twice, on and then back off, yet the refusal is logged once.
        QCOMPARE(rig.log.messages.size(), 1);
    }

    void thePermissionStepChecksFoldersAndSendsItsEventBeforeMovingOn() {
        OnboardingRig rig;
        // Each callback notes the last event recorded at the moment it runs, which proves that the
        // event went out before the move and not just at some point.
        QStringList order;
        auto* sink = &rig.analytics;
        OnboardingPermissionStep step(
            rig.analytics.tracking(), [&] { return rig.roots->modelRoots(); },
            [&] { order << u"continue after "_qs + sink->events().last(); },
            [&] { order << u"skip after "_qs + sink->events().last(); }, rig.services().probeFolders);
        QVERIFY(!step.hasCheckedFolders());
        step.checkFolders();
        step.checkFolders();
        QVERIFY(step.hasCheckedFolders());
        // The missing LM Studio folder is not listed; the two that exist are, readable.
        QCOMPARE(*step.folders(), QList<FolderAccess>({{rig.home.path(u".ollama/models"_qs), true},
                                                       {rig.home.path(u".cache/huggingface"_qs), true}}));
        // Checking the folders, even twice, reports nothing; only the choice to skip or to go on
        // does.
        QVERIFY(rig.analytics.events().isEmpty());
        step.skip();
        step.continueOn();
        QCOMPARE(order, QStringList({u"skip after onboarding_permission_denied"_qs,
                                     u"continue after onboarding_permission_granted"_qs}));
        QCOMPARE(rig.analytics.events().size(), 2);
    }

    void aFolderWithoutRightsIsListedAsNotReadable() {
        // Permission bits do not hold root back, so the folder would come out as readable.
        if (::geteuid() == 0)
            QSKIP("root reads every folder");
        TemporaryHome home;
        const QString closed = home.makeFolder(u"closed"_qs);
        QVERIFY(QFile::setPermissions(closed, QFileDevice::WriteOwner));
        // The closed folder is passed twice and must be listed once, while the missing one is
        // dropped instead of being listed as not readable.
        const QList<FolderAccess> found = probeFolderAccess({closed, home.path(u"missing"_qs), closed});
        QCOMPARE(found, QList<FolderAccess>({{closed, false}}));
        // Gives the rights back so that the folder can be listed and deleted again.
        QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void pathsAreShownFromHome() {
        QCOMPARE(pathForDisplay(u"/home/ann/.ollama/models"_qs, u"/home/ann"_qs), u"~/.ollama/models"_qs);
        // "/home/ann" is a prefix of "/home/anna" as text but not as a folder, so the match has to
        // end at a path separator.
        QCOMPARE(pathForDisplay(u"/home/anna/models"_qs, u"/home/ann"_qs), u"/home/anna/models"_qs);
        // With "/" as home every absolute path would lie below it; such paths stay as they are.
        QCOMPARE(pathForDisplay(u"/srv/models"_qs, u"/"_qs), u"/srv/models"_qs);
    }

    void theGateOpensOnlyForAStoredTrue() {
        InMemoryUserDefaults defaults;
        QVERIFY(!onboarding::isCompleted(defaults));
        // The text "true" under the right key does not count; the gate opens for what
        // markCompleted stores.
        defaults.setValue(onboarding::completedKey, u"true"_qs);
        QVERIFY(!onboarding::isCompleted(defaults));
        onboarding::markCompleted(defaults);
        QVERIFY(onboarding::isCompleted(defaults));
        // The key is part of the stored data: under another name the flag of a user who has
        // finished would not be found, and onboarding would show again.
        QCOMPARE(onboarding::completedKey, u"onboarding.completed"_qs);
    }

    void glyphGeometryFollowsTheWidth() {
        const OnboardingGlyphGeometry glyph = OnboardingGlyphGeometry::forSize(38);
        // At a width of 38 the radii are 0.1, 0.32 and 0.5 of it: 3.8, 12.16 and 19.
        QCOMPARE(glyph.dotRadius, 3.8);
        QCOMPARE(glyph.innerRadius, 12.16);
        QCOMPARE(glyph.outerRadius, 19.0);
        const QPainterPath arcs = glyph.arcs();
        // The outer arc touches the top and right edges of the square; nothing reaches left or below the centre.
        const QRectF bounds = arcs.boundingRect();
        // The centre is at (19, 19) and the outer radius is 19, so the arcs span 19 to 38 across
        // and 0 to 19 down. The tolerance allows for the curves with which a painter path
        // approximates an arc.
        QVERIFY(qAbs(bounds.top()) < 0.01);
        QVERIFY(qAbs(bounds.right() - 38) < 0.01);
        QVERIFY(qAbs(bounds.left() - 19) < 0.01);
        QVERIFY(qAbs(bounds.bottom() - 19) < 0.01);
    }
};

// Starts a core application only, without a GUI, so a test that needs a widget does not belong in
// this class.
QTEST_GUILESS_MAIN(OnboardingRulesTest)
#include "tst_OnboardingRules.moc"
