#include "platform/BatteryPowerReading.h"
#include "platform/UserDefaults.h"
#include "preferences/AppPreferences.h"
#include "watchers/BatterySaverController.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

const QDateTime start(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

struct Power : BatteryPowerReading {
    bool isOnBatteryPower() const override { return onBattery; }
    bool onBattery = true;
};

const QString triggered = QStringLiteral("battery_saver_triggered");
const QString unloadOk = QStringLiteral("model_action action=unload result=ok");

// The controller is built from the other members, so it must stay declared last: members are
// constructed in declaration order and destroyed in reverse. With the saver enabled in the
// constructor and Power starting on battery, a fresh Harness meets both conditions.
struct Harness {
    InMemoryUserDefaults defaults;
    AppPreferences prefs{defaults};
    Power power;
    RecordingActionService service;
    RecordingAnalytics analytics;
    BatterySaverController saver{prefs, power, service, analytics.tracking()};

    Harness() { prefs.setBatterySaverEnabled(true); }
    // Waits for the pass to finish, so it can't be used while unloads are held back. Every
    // snapshot carries the same time, which means repeated passes differ only in models, power and
    // preferences.
    void evaluate(const QList<DetectedModel>& models) {
        QFuture<void> done = saver.evaluate(makeSnapshot(models, start));
        spinUntil([&] { return done.isFinished(); });
    }
};

// Two models qualify. The LM Studio entry sits between them to show that filtering keeps the order
// of the rest, and the last entry has the right runtime but is not loaded.
QList<DetectedModel> twoOllamaAndLMStudio() {
    return {makeModel(QStringLiteral("ollama/llama3:8b")),
            makeModel(QStringLiteral("lm_studio/qwen"), Runtime::lmStudio),
            makeModel(QStringLiteral("ollama/qwen2.5:7b")),
            makeModel(QStringLiteral("ollama/idle"), Runtime::ollama, false)};
}

} // namespace

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first to supply its rows.
class BatterySaverControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void candidates_data() {
        QTest::addColumn<bool>("onBattery");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("ids");
        const QStringList ollama{QStringLiteral("ollama/llama3:8b"), QStringLiteral("ollama/qwen2.5:7b")};
        QTest::newRow("battery and on") << true << true << ollama;
        QTest::newRow("mains") << false << true << QStringList();
        QTest::newRow("saver off") << true << false << QStringList();
    }
    void candidates() {
        QFETCH(bool, onBattery);
        QFETCH(bool, enabled);
        QFETCH(QStringList, ids);
        QStringList found;
        for (const DetectedModel& model :
             BatterySaverController::candidates(onBattery, enabled, twoOllamaAndLMStudio()))
            found.append(model.id);
        QCOMPARE(found, ids);
    }

    // The service receives names without the runtime prefix: "ollama/llama3:8b" is requested as
    // "llama3:8b".
    void unloadsEachLoadedOllamaModelOncePerEpisode() {
        Harness h;
        h.evaluate(twoOllamaAndLMStudio());
        QCOMPARE(h.service.unloadedNames,
                 (QStringList{QStringLiteral("llama3:8b"), QStringLiteral("qwen2.5:7b")}));
        // The trigger event is sent once for the pass, not once per model, so two unloads give 1 +
        // 2 = 3 events.
        QCOMPARE(h.analytics.events(), (QStringList{triggered, unloadOk, unloadOk}));

        // The unloads failed to take: the same models are still listed as loaded.
        h.evaluate(twoOllamaAndLMStudio());
        QCOMPARE(h.service.unloadedNames.size(), 2);
        QCOMPARE(h.analytics.events().size(), 3);

        // A model the user loads during the episode is left alone; a new one is not.
        QList<DetectedModel> later = twoOllamaAndLMStudio();
        later.append(makeModel(QStringLiteral("ollama/phi3")));
        h.evaluate(later);
        QCOMPARE(h.service.unloadedNames.last(), QStringLiteral("phi3"));
        // Skips the three events of the first pass. The third pass finds only phi3 to unload, yet
        // sends its own trigger event.
        QCOMPARE(h.analytics.events().mid(3), (QStringList{triggered, unloadOk}));
    }

    void episodeEnds_data() {
        QTest::addColumn<bool>("mains");
        QTest::newRow("mains for one sample") << true;
        QTest::newRow("saver switched off") << false;
    }
    void episodeEnds() {
        QFETCH(bool, mains);
        Harness h;
        h.evaluate(twoOllamaAndLMStudio());
        // Attached after the first pass so that signals from starting the episode are not counted.
        QSignalSpy spy(&h.saver, &BatterySaverController::pausedThisEpisodeChanged);
        if (mains)
            h.power.onBattery = false;
        else
            h.prefs.setBatterySaverEnabled(false);
        h.evaluate(twoOllamaAndLMStudio());
        QVERIFY(h.saver.pausedThisEpisode().isEmpty());
        QCOMPARE(spy.size(), 1);
        h.evaluate(twoOllamaAndLMStudio()); // an ended episode is announced again, even when empty
        QCOMPARE(spy.size(), 2);
        QCOMPARE(h.service.unloadedNames.size(), 2);

        // Restores both conditions whichever row is running; the one that never changed is simply
        // set again. The new episode has forgotten the earlier requests, so the same two models
        // are asked again and the total goes from 2 to 4.
        h.power.onBattery = true;
        h.prefs.setBatterySaverEnabled(true);
        h.evaluate(twoOllamaAndLMStudio());
        QCOMPARE(h.service.unloadedNames.size(), 4);
        QCOMPARE(h.analytics.events().count(triggered), 2);
    }

    // Each model fails a different test, one by runtime and one by not being loaded. Without a
    // candidate the pass must not even send the trigger event.
    void nothingToUnloadSendsNothing() {
        Harness h;
        QSignalSpy spy(&h.saver, &BatterySaverController::pausedThisEpisodeChanged);
        h.evaluate({makeModel(QStringLiteral("lm_studio/qwen"), Runtime::lmStudio),
                    makeModel(QStringLiteral("ollama/idle"), Runtime::ollama, false)});
        QVERIFY(h.analytics.events().isEmpty());
        QVERIFY(h.service.unloadedNames.isEmpty());
        QCOMPARE(spy.size(), 0);
    }

    void failedUnloadsAreReportedAndNotRetried_data() {
        QTest::addColumn<ActionOutcome>("outcome");
        QTest::addColumn<QString>("event");
        QTest::newRow("failed") << ActionOutcome::failed(QStringLiteral("no"))
                                << QStringLiteral("model_action action=unload reason=unknown result=failed");
        QTest::newRow("unsupported") << ActionOutcome::unsupported(QStringLiteral("no"))
                                     << QStringLiteral(
                                            "model_action action=unload reason=unsupported result=failed");
    }
    // The recorded names count requests, not successes. Two failed requests in the first pass and
    // a total still at 2 after the second show that a failure uses up the model's one attempt for
    // the episode.
    void failedUnloadsAreReportedAndNotRetried() {
        QFETCH(ActionOutcome, outcome);
        QFETCH(QString, event);
        Harness h;
        h.service.unloadOutcome = outcome;
        h.evaluate(twoOllamaAndLMStudio());
        QCOMPARE(h.analytics.events(), (QStringList{triggered, event, event}));
        h.evaluate(twoOllamaAndLMStudio());
        QCOMPARE(h.service.unloadedNames.size(), 2);
    }

    // Calls the controller directly because Harness::evaluate would wait on a future that can't
    // finish while unloads are held.
    void overlappingPassesNeverAskTwice() {
        Harness h;
        h.service.holdUnloads = true;
        QFuture<void> first = h.saver.evaluate(makeSnapshot(twoOllamaAndLMStudio(), start));
        // One at a time: the second model waits for the first unload.
        QCOMPARE(h.service.unloadedNames, QStringList{QStringLiteral("llama3:8b")});

        // A pass for the next sample skips the model being unloaded and takes the other one.
        QFuture<void> second = h.saver.evaluate(makeSnapshot(twoOllamaAndLMStudio(), start.addSecs(30)));
        QCOMPARE(h.service.unloadedNames,
                 (QStringList{QStringLiteral("llama3:8b"), QStringLiteral("qwen2.5:7b")}));

        // When the first pass goes on, the later pass has already asked for its second model.
        QVERIFY(h.service.finishOldestUnload());
        // Once llama3:8b is done, the first pass reaches qwen2.5:7b, finds it already requested
        // and finishes without another unload.
        spinUntil([&] { return first.isFinished(); });
        QVERIFY(h.service.finishOldestUnload());
        spinUntil([&] { return second.isFinished(); });
        QCOMPARE(h.service.unloadedNames.size(), 2);
        // Both triggers come first because the second pass began before either unload had
        // finished.
        QCOMPARE(h.analytics.events(), (QStringList{triggered, triggered, unloadOk, unloadOk}));
    }

    void usesTheServiceItIsGiven() {
        Harness h;
        RecordingActionService live;
        QSignalSpy spy(&h.saver, &BatterySaverController::actionServiceChanged);
        h.saver.setActionService(live);
        // Setting the service already in use must not emit the signal again, hence the count of 1
        // below.
        h.saver.setActionService(live);
        QCOMPARE(spy.size(), 1);
        h.evaluate(twoOllamaAndLMStudio());
        QCOMPARE(live.unloadedNames.size(), 2);
        QVERIFY(h.service.unloadedNames.isEmpty());
    }
};

// Runs the tests without a GUI application. The moc include after it is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(BatterySaverControllerTest)
#include "tst_BatterySaverController.moc"
