/*
 * Checks what the controller does with a verdict, using a scripted assessor in place of real
 * judging. Each pass hands one prepared assessment to the controller, which publishes it, updates
 * the badge, consults the alert policy, and may send a notification, record analytics or unload
 * the model. The tests then read these effects from recording fakes. Passes run one after another,
 * 60 s apart, except in the last test, which starts two that overlap.
 */
#include "platform/UserDefaults.h"
#include "preferences/AppPreferences.h"
#include "watchers/AlertBadgeStore.h"
#include "watchers/MemoryGuardController.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// Noon local time, outside the default quiet hours.
const QDateTime start(QDate(2026, 3, 2), QTime(12, 0), Qt::LocalTime);
// Must match both the subject of the assessment and a model in the snapshot, since a subject
// missing from the snapshot is not unloaded.
const QString subjectID = QStringLiteral("ollama/llama3:8b");

// Analytics events are compared as whole strings, so the event name, the fields and their order
// all count.
const QString autoUnload = QStringLiteral("memory_guard_triggered action_taken=auto_unload");
const QString unloadOk = QStringLiteral("model_action action=unload result=ok");
const QString warningShown = QStringLiteral("memory_guard_warning_shown");
QString fired(const char* severity) {
    return QStringLiteral("alert_fired kind=runaway_memory_guard severity=") + QLatin1String(severity);
}

// The members are declared in the order they depend on each other: the preferences need the
// defaults, and the controller needs everything above it.
struct Harness {
    InMemoryUserDefaults defaults;
    AppPreferences prefs{defaults};
    // Shared with the assessor that the controller owns, so a test can still set the next
    // assessment and read the recorded passes after the assessor has been handed over.
    std::shared_ptr<ScriptedAssessor::Script> script = std::make_shared<ScriptedAssessor::Script>();
    RecordingNotifier notifier;
    AlertBadgeStore badge;
    RecordingActionService service;
    RecordingAnalytics analytics;
    MemoryGuardController guard{
        std::make_unique<ScriptedAssessor>(script), &notifier, prefs, &badge, service, analytics.tracking()};
    qint64 seconds = 0;

    // Switches on the guard and the master alert switch and leaves the other preferences at their
    // defaults. With those, a severe state goes to the notification centre and nothing is unloaded
    // automatically.
    Harness() {
        prefs.setMemoryGuardEnabled(true);
        prefs.setAlertsMasterEnabled(true);
    }
    // One pass with the assessment, 60 s after the previous one, the subject listed as loaded.
    void pass(const MemoryGuardAssessment& assessment, QList<DetectedModel> models = {makeModel(subjectID)}) {
        script->next = assessment;
        // The snapshot and the call get the same time. The clock moves on afterwards, so the first
        // pass is at `start` and the third at 120 s.
        QFuture<void> done =
            guard.ingest(makeSnapshot(models, start.addSecs(seconds)), start.addSecs(seconds));
        seconds += 60;
        // Waiting here keeps the passes from overlapping and lets asynchronous work, such as a
        // delivery or an unload, finish before the test looks at the results.
        spinUntil([&] { return done.isFinished(); });
    }
    void pass(MemoryGuardState state) { pass(makeAssessment(state, subjectID)); }
};

} // namespace

class MemoryGuardControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void guardOffPublishesWatchingButKeepsAssessing() {
        Harness h;
        h.prefs.setMemoryGuardEnabled(false);
        // The badge starts at critical, so finding it at watching proves that the controller wrote
        // to it while the guard was off.
        h.badge.updateGuardState(MemoryGuardState::critical);
        for (int i = 0; i < 3; ++i)
            h.pass(MemoryGuardState::critical);
        QCOMPARE(h.script->passes.size(), 3); // the history keeps filling
        QCOMPARE(h.guard.activeAssessment(), MemoryGuardAssessment::watching());
        QCOMPARE(h.badge.guardState(), MemoryGuardState::watching);
        QCOMPARE(h.guard.alertState(), MemoryGuardAlertState{}); // the policy is not consulted
        QVERIFY(h.analytics.events().isEmpty());
        QVERIFY(h.notifier.delivered.isEmpty());

        // Switched on, the very next pass judges.
        h.prefs.setMemoryGuardEnabled(true);
        h.pass(MemoryGuardState::critical);
        QCOMPARE(h.guard.activeAssessment().state, MemoryGuardState::critical);
        // The three passes made while the guard was off left the alert policy untouched, so this
        // critical state is new to it and notifies.
        QCOMPARE(h.notifier.delivered.size(), 1);
    }

    void severeStateNotifiesWithTheGuardsNotification() {
        Harness h;
        QSignalSpy published(&h.guard, &MemoryGuardController::activeAssessmentChanged);
        h.pass(MemoryGuardState::warning);
        QCOMPARE(published.size(), 1);
        QCOMPARE(h.notifier.authorizationRequests, 1);
        QCOMPARE(h.notifier.delivered.size(), 1);
        const AlertNotification& sent = h.notifier.delivered.first();
        QCOMPARE(sent.kind, AlertNotification::Kind::runawayMemoryGuard);
        QCOMPARE(sent.identifier, QStringLiteral("guard|") + subjectID);
        QCOMPARE(sent.modelID, std::optional<QString>(subjectID));
        QCOMPARE(sent.subjectName, std::optional<QString>(QStringLiteral("llama3:8b")));
        QCOMPARE(sent.runtime, std::optional<Runtime>(Runtime::ollama));
        QCOMPARE(sent.guardAssessment, std::optional(makeAssessment(MemoryGuardState::warning, subjectID)));
        // The firing is recorded before the event for the banner.
        QCOMPARE(h.analytics.events(), (QStringList{fired("warning"), warningShown}));
        QCOMPARE(h.badge.guardState(), MemoryGuardState::warning);
        QCOMPARE(h.badge.attentionCount(), 0); // delivery to the notification centre only

        // The same state again within the cool-down: published, not notified; authorisation asked once.
        h.pass(MemoryGuardState::warning);
        // An assessment equal to the current one does not emit the signal again, so the count
        // stays at one.
        QCOMPARE(published.size(), 1);
        QCOMPARE(h.notifier.delivered.size(), 1);
        h.pass(MemoryGuardState::critical);
        // Critical comes 120 s after the first warning, well within the cool-down, and notifies
        // because the severity changed.
        QCOMPARE(h.notifier.delivered.size(), 2);
        QCOMPARE(h.notifier.authorizationRequests, 1);
        QCOMPARE(h.analytics.events().last(), fired("critical"));
        QVERIFY(h.guard.didRequestAuthorization());
    }

    void assessmentWithoutSubjectIsTheSystemsNotification() {
        Harness h;
        MemoryGuardAssessment systemWide;
        systemWide.state = MemoryGuardState::warning;
        systemWide.reasons = {QStringLiteral("Swap keeps growing.")};
        h.pass(systemWide);
        QCOMPARE(h.notifier.delivered.size(), 1);
        // Without a subject the identifier ends in a fixed word instead of a model id, so such
        // notifications share one identifier.
        QCOMPARE(h.notifier.delivered.first().identifier, QStringLiteral("guard|system"));
        QVERIFY(!h.notifier.delivered.first().modelID);
        QVERIFY(!h.notifier.delivered.first().subjectName);
    }

    void guardAlertsOff() {
        Harness h;
        // This switch stops the notification and its analytics event; the published state, the
        // badge and the banner event carry on.
        h.prefs.setMemoryGuardAlertsEnabled(false);
        h.pass(MemoryGuardState::critical);
        QCOMPARE(h.guard.activeAssessment().state, MemoryGuardState::critical);
        QCOMPARE(h.badge.guardState(), MemoryGuardState::critical);
        QVERIFY(h.notifier.delivered.isEmpty());
        QCOMPARE(h.analytics.events(), QStringList{warningShown});
    }

    void masterSwitchOrQuietHoursHoldBackEverything_data() {
        QTest::addColumn<bool>("quietHours");
        QTest::newRow("master switch off") << false;
        QTest::newRow("quiet hours") << true;
    }
    void masterSwitchOrQuietHoursHoldBackEverything() {
        QFETCH(bool, quietHours);
        Harness h;
        // With both delivery channels selected, the checks below show that the notification and
        // the badge count are each held back.
        h.prefs.setAlertDelivery(AlertDelivery::both);
        if (quietHours) {
            h.prefs.setQuietHoursEnabled(true);
            // Quiet hours are given in minutes after midnight. 660 to 780 is 11:00 to 13:00, which
            // encloses the noon start.
            h.prefs.setQuietHoursStartMinutes(11 * 60);
            h.prefs.setQuietHoursEndMinutes(13 * 60);
        } else {
            h.prefs.setAlertsMasterEnabled(false);
        }
        h.pass(MemoryGuardState::warning);
        QVERIFY(h.notifier.delivered.isEmpty());
        QCOMPARE(h.notifier.authorizationRequests, 0);
        QCOMPARE(h.badge.attentionCount(), 0);
        QCOMPARE(h.analytics.events(), QStringList{warningShown});
        // The policy stored the firing anyway.
        QCOMPARE(h.guard.alertState().lastFired, std::optional<QDateTime>(start));
    }

    void badgeDeliveryAsksNoPermission() {
        Harness h;
        h.prefs.setAlertDelivery(AlertDelivery::menuBarBadge);
        h.pass(MemoryGuardState::critical);
        QCOMPARE(h.badge.attentionCount(), 1);
        QCOMPARE(h.badge.guardState(), MemoryGuardState::critical);
        // Permission belongs to the notification centre, so choosing the badge alone must not
        // prompt the user.
        QCOMPARE(h.notifier.authorizationRequests, 0);
        QVERIFY(h.notifier.delivered.isEmpty());
        QVERIFY(!h.guard.didRequestAuthorization());
    }

    void calmPassEndsTheEpisode() {
        Harness h;
        h.pass(MemoryGuardState::warning);
        h.pass(MemoryGuardState::growing);
        QCOMPARE(h.guard.activeAssessment().state, MemoryGuardState::growing);
        // Growing is below the warning band, so it already ends the banner's episode, before any
        // pass reports watching.
        QVERIFY(!h.guard.wasShowingWarning());
        h.pass(MemoryGuardState::watching);
        QCOMPARE(h.guard.activeAssessment(), MemoryGuardAssessment::watching());
        QCOMPARE(h.badge.guardState(), MemoryGuardState::watching);
        // Entering the warning band again counts the banner again.
        h.pass(MemoryGuardState::warning);
        QCOMPARE(h.analytics.events().count(warningShown), 2);
    }

    void autoUnloadsOncePerEpisode() {
        Harness h;
        h.prefs.setMemoryGuardAutoUnloadEnabled(true);
        // With alerts off no firing events are recorded, which leaves just the unload and the
        // banner in the list below.
        h.prefs.setMemoryGuardAlertsEnabled(false);
        for (int i = 0; i < 10; ++i)
            h.pass(MemoryGuardState::warning);
        // The ten passes span 540 s and all carry the same warning. The policy would allow an
        // unload on each of them; the controller's set of model ids already unloaded in this
        // episode stops the other nine.
        QCOMPARE(h.service.unloadedNames, QStringList{QStringLiteral("llama3:8b")});
        QCOMPARE(h.analytics.events(), (QStringList{autoUnload, unloadOk, warningShown}));
        QCOMPARE(h.guard.autoUnloadedThisEpisode(), QSet<QString>{subjectID});

        h.pass(MemoryGuardState::watching);
        // The calm pass empties the set, so the next warning opens a new episode and may unload
        // the same model again.
        QVERIFY(h.guard.autoUnloadedThisEpisode().isEmpty());
        h.pass(MemoryGuardState::warning);
        QCOMPARE(h.service.unloadedNames.size(), 2);
        QCOMPARE(h.analytics.events().count(autoUnload), 2);
    }

    void autoUnloadLeavesOtherModelsAlone_data() {
        QTest::addColumn<MemoryGuardAssessment>("assessment");
        QTest::addColumn<QList<DetectedModel>>("models");
        // Each row breaks one condition for an automatic unload: the model must be in the
        // snapshot, run in Ollama and be in a severe state.
        QTest::newRow("subject gone from the snapshot")
            << makeAssessment(MemoryGuardState::critical, subjectID) << QList<DetectedModel>{};
        QTest::newRow("not an Ollama model")
            << makeAssessment(MemoryGuardState::critical, QStringLiteral("lm_studio/qwen"), Runtime::lmStudio)
            << QList<DetectedModel>{makeModel(QStringLiteral("lm_studio/qwen"), Runtime::lmStudio)};
        QTest::newRow("growing only") << makeAssessment(MemoryGuardState::growing, subjectID)
                                      << QList<DetectedModel>{makeModel(subjectID)};
    }
    void autoUnloadLeavesOtherModelsAlone() {
        QFETCH(MemoryGuardAssessment, assessment);
        QFETCH(QList<DetectedModel>, models);
        Harness h;
        h.prefs.setMemoryGuardAutoUnloadEnabled(true);
        h.prefs.setMemoryGuardAlertsEnabled(false);
        h.pass(assessment, models);
        QVERIFY(h.service.unloadedNames.isEmpty());
        QCOMPARE(h.analytics.events().count(autoUnload), 0);
    }

    void failedAutoUnloadIsReportedNotRetried() {
        Harness h;
        h.prefs.setMemoryGuardAutoUnloadEnabled(true);
        h.prefs.setMemoryGuardAlertsEnabled(false);
        h.service.unloadOutcome = ActionOutcome::failed(QStringLiteral("Ollama didn't confirm the unload."));
        h.pass(MemoryGuardState::critical);
        h.pass(MemoryGuardState::critical);
        // It is the attempt that marks the model for the episode, not its success. The second
        // critical pass finds it already marked and leaves it alone.
        QCOMPARE(h.service.unloadedNames.size(), 1);
        QVERIFY(h.analytics.events().contains(
            QStringLiteral("model_action action=unload reason=unknown result=failed")));
    }

    void overlappingPassesUnloadOnce() {
        Harness h;
        h.prefs.setMemoryGuardAutoUnloadEnabled(true);
        // Held deliveries keep each pass suspended at its notification, which makes the overlap
        // certain instead of a matter of timing. Guard alerts therefore stay on in this test.
        h.notifier.holdDeliveries = true;
        h.script->next = makeAssessment(MemoryGuardState::warning, subjectID);
        // The first pass waits on its notification; its state is already published.
        QFuture<void> first = h.guard.ingest(makeSnapshot({makeModel(subjectID)}, start), start);
        QCOMPARE(h.guard.activeAssessment().state, MemoryGuardState::warning);
        QVERIFY(!first.isFinished());
        h.script->next = makeAssessment(MemoryGuardState::critical, subjectID);
        // The move from warning to critical notifies again just 10 s later, so this pass also
        // stops at a held delivery. ingest is called directly because Harness::pass would wait for
        // the first one.
        QFuture<void> second =
            h.guard.ingest(makeSnapshot({makeModel(subjectID)}, start.addSecs(10)), start.addSecs(10));
        spinUntil([&] { return h.notifier.heldDeliveries.size() == 2; });
        // The deliveries are released oldest first, so the warning pass may resume before the
        // critical one.
        QVERIFY(h.notifier.heldDeliveries.finishOldest());
        QVERIFY(h.notifier.heldDeliveries.finishOldest());
        spinUntil([&] { return first.isFinished() && second.isFinished(); });
        // Both passes were severe for the same model, yet it is unloaded once. The published state
        // is that of the later pass, so the resumed warning pass must not overwrite it.
        QCOMPARE(h.service.unloadedNames.size(), 1);
        QCOMPARE(h.guard.activeAssessment().state, MemoryGuardState::critical);
    }
};

QTEST_GUILESS_MAIN(MemoryGuardControllerTest)
#include "tst_MemoryGuardController.moc"
