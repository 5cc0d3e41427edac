/*
 * Drives the memory growth guard and its helper types with hand-made snapshots and clock times, so
 * the verdicts depend on neither the machine nor the wall clock. The model tests send passes
 * through one guard, whose footprint history and last state carry over from pass to pass, so the
 * order and spacing of the calls are part of each scenario. The other tests exercise the history,
 * the alert policy, the user-facing texts and the stored values directly, without a guard. Several
 * figures in the main table sit right at a threshold, so changing a default limit is expected to
 * break rows here.
 */
#include "platform/SystemMemoryReading.h"
#include "platform/UserDefaults.h"
#include "watchers/MemoryGrowthGuard.h"

#include <QtTest>

using namespace tarnwell;

namespace {

// The ull suffix makes the products 64-bit; 8 GiB, for example, would not fit in 32 bits.
constexpr quint64 MiB = 1024ull * 1024;
constexpr quint64 GiB = 1024 * MiB;

// Physical memory is fixed at 64 GiB so that a verdict cannot vary with the host. The swap figure
// is a public member, which lets a test change it between two passes of the same guard.
class FakeSwapReader : public SystemMemoryReading {
public:
    std::optional<quint64> swapUsedBytes() const override { return swap; }
    quint64 physicalMemoryBytes() const override { return 64 * GiB; }
    // Zero is a known reading of no swap in use, which differs from an empty optional.
    std::optional<quint64> swap = 0;
};

// A fixed UTC instant keeps the time arithmetic free of time zones and daylight saving.
const QDateTime start(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// The name is the part of the id after the last slash, so "ollama/llama3:8b" is shown as
// "llama3:8b". Expected sentences such as "qwen looks idle" rest on this.
DetectedModel loadedModel(const QString& id, qint32 pid, Runtime runtime = Runtime::ollama) {
    DetectedModel model;
    model.id = id;
    model.name = id.section(QLatin1Char('/'), -1);
    model.runtime = runtime;
    model.isLoaded = true;
    model.loadedByPID = pid;
    return model;
}

// The footprints are a list of pairs, not a map, so one process id may appear twice;
// historyFollowsTheLoadedModels uses that. Each process is stamped with the same time as the
// snapshot itself.
EngineSnapshot snapshotWith(const QList<DetectedModel>& models,
                            const QList<QPair<qint32, quint64>>& footprints, const QDateTime& at) {
    EngineSnapshot snapshot;
    snapshot.models = models;
    for (const auto& [pid, bytes] : footprints) {
        ProcessSample process;
        process.id = pid;
        process.physicalFootprint = bytes;
        process.residentMemory = bytes;
        process.sampledAt = at;
        snapshot.processes.append(process);
    }
    snapshot.capturedAt = at;
    return snapshot;
}

struct Rig {
    FakeSwapReader swap;
    InMemoryUserDefaults defaults;
    // Declared after the reader and the defaults because members are built in declaration order
    // and the guard is constructed from both. Each test or data row makes its own Rig, so no
    // history leaks from one to the next.
    LiveMemoryGrowthGuard guard{swap, defaults};

    // `count` passes evenly spread over `span` seconds from `from`, the footprint rising linearly by
    // `growth` to `finalBytes`; the swap reading changes to `finalSwap` on the last pass only.
    MemoryGuardAssessment run(DetectedModel model, int count, double span, quint64 growth, quint64 finalBytes,
                              quint64 finalSwap = 0, quint64 earlierSwap = 0, QDateTime from = start) {
        MemoryGuardAssessment last;
        for (int i = 0; i < count; ++i) {
            // The first pass falls on `from` and the last exactly `span` later: 4 passes over 120
            // s land at 0, 40, 80 and 120 s. The division needs a count of at least 2.
            const QDateTime at = from.addMSecs(qint64(span * 1000 * i / (count - 1)));
            // Multiplying before dividing makes the last pass land on finalBytes exactly, which
            // the rows at exactly 12 and 24 GiB need. With 600 MiB of growth to 2 GiB, four passes
            // read 1448, 1648, 1848 and 2048 MiB. The arithmetic is unsigned, so growth must not
            // exceed finalBytes.
            const quint64 bytes = finalBytes - growth + growth * quint64(i) / quint64(count - 1);
            swap.swap = i == count - 1 ? finalSwap : earlierSwap;
            // value() throws when the model has no process id, so callers must pass a model with
            // loadedByPID set, as loadedModel does.
            last = guard.assess(std::nullopt, snapshotWith({model}, {{model.loadedByPID.value(), bytes}}, at),
                                at);
        }
        return last;
    }
};

} // namespace

class TestMemoryGrowthGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void judgesOneModel_data() {
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("span");
        QTest::addColumn<quint64>("growth");
        QTest::addColumn<quint64>("footprint");
        QTest::addColumn<int>("idleMinutes");
        QTest::addColumn<quint64>("finalSwap");
        QTest::addColumn<MemoryGuardState>("expected");

        const auto W = MemoryGuardState::watching;
        const auto G = MemoryGuardState::growing;
        const auto Wa = MemoryGuardState::warning;
        const auto C = MemoryGuardState::critical;
        // 600 MiB over 120 s is 5 MiB/s: growing, not yet fast.
        QTest::newRow("three samples, however fast") << 3 << 60.0 << 4 * GiB << 8 * GiB << -1 << 0ull << W;
        // This row and the next share span and growth and differ in the sample count alone: over a
        // short 30 s span four samples are too few, while six are enough. The 60 s rows below are
        // judged with four.
        QTest::newRow("four samples over 30 s are not judged")
            << 4 << 30.0 << 2 * GiB << 8 * GiB << -1 << 0ull << W;
        QTest::newRow("six samples over 30 s are") << 6 << 30.0 << 2 * GiB << 8 * GiB << -1 << 0ull << C;
        // The least growth under the default configuration is 540 MiB (see storedValues), so 500
        // MiB is ignored although it comes to more than 8 MiB/s.
        QTest::newRow("500 MiB in 60 s is below the least growth")
            << 4 << 60.0 << 500 * MiB << 4 * GiB << -1 << 0ull << W;
        // 600 MiB over 60 s is 10 MiB/s, enough for a warning at a footprint of 4 GiB.
        QTest::newRow("600 MiB in 60 s is fast") << 4 << 60.0 << 600 * MiB << 4 * GiB << -1 << 0ull << Wa;
        // 1620 MiB over 60 s is 27 MiB/s, and the rate alone makes it critical, since 4 GiB is far
        // below the size limits tested further down.
        QTest::newRow("27 MiB/s is very fast") << 4 << 60.0 << 1620 * MiB << 4 * GiB << -1 << 0ull << C;
        // The baseline for the rows below: 5 MiB/s at 2 GiB is merely growing, so whatever raises
        // the state in those rows is the size, the idle time or the swap.
        QTest::newRow("slow growth of a small model")
            << 4 << 120.0 << 600 * MiB << 2 * GiB << -1 << 0ull << G;
        // Both size limits are inclusive: a growing model at exactly 24 GiB is critical and one at
        // exactly 12 GiB is a warning, at the same slow 5 MiB/s.
        QTest::newRow("growing at exactly 24 GiB") << 4 << 120.0 << 600 * MiB << 24 * GiB << -1 << 0ull << C;
        QTest::newRow("growing at exactly 12 GiB") << 4 << 120.0 << 600 * MiB << 12 * GiB << -1 << 0ull << Wa;
        // Growth while idle raises the state to warning. The two rows put the idle limit between 9
        // and 11 minutes, with the footprint kept under the 12 GiB limit so that size plays no
        // part.
        QTest::newRow("7 GiB idle for 11 minutes") << 4 << 120.0 << 600 * MiB << 7 * GiB << 11 << 0ull << Wa;
        QTest::newRow("7 GiB idle for 9 minutes") << 4 << 120.0 << 600 * MiB << 7 * GiB << 9 << 0ull << G;
        // The swap limit is exclusive, unlike the size limits: a rise of exactly 256 MiB changes
        // nothing, and one byte more gives a warning.
        QTest::newRow("swap up exactly 256 MiB")
            << 4 << 120.0 << 600 * MiB << 2 * GiB << -1 << 256 * MiB << G;
        QTest::newRow("swap up one byte more")
            << 4 << 120.0 << 600 * MiB << 2 * GiB << -1 << 256 * MiB + 1 << Wa;
        // At 3 GiB the test feeds the same swap figure to all four passes, so the rise is zero and
        // the high level by itself must produce the warning.
        QTest::newRow("high swap without a rise")
            << 4 << 120.0 << 600 * MiB << 2 * GiB << -1 << 3 * GiB << Wa;
        QTest::newRow("shrinking counts as no growth") << 4 << 60.0 << 0ull << 4 * GiB << -1 << 0ull << W;
    }
    void judgesOneModel() {
        QFETCH(int, samples);
        QFETCH(double, span);
        QFETCH(quint64, growth);
        QFETCH(quint64, footprint);
        QFETCH(int, idleMinutes);
        QFETCH(quint64, finalSwap);
        QFETCH(MemoryGuardState, expected);

        Rig rig;
        DetectedModel model = loadedModel(QStringLiteral("ollama/llama3:8b"), 4242);
        // The idle time is counted back from the last pass, not from the first. With a 120 s span
        // and 11 minutes, lastUsed is 9 minutes before `start`. A value of -1 leaves lastUsed
        // unset.
        if (idleMinutes >= 0)
            model.lastUsed = start.addMSecs(qint64(span * 1000)).addSecs(-60 * idleMinutes);
        // "High swap without a rise" reads the same high figure on every pass.
        const quint64 earlierSwap = finalSwap > 2 * GiB ? finalSwap : 0;
        const MemoryGuardAssessment result =
            rig.run(model, samples, span, growth, footprint, finalSwap, earlierSwap);
        QCOMPARE(result.state, expected);
        if (expected == MemoryGuardState::watching) {
            // The whole assessment is compared, so a stray reason or subject on a calm verdict
            // fails as well as a wrong state.
            QCOMPARE(result, MemoryGuardAssessment::watching());
        } else {
            // QVERIFY leaves the function on failure, so the lines below do not dereference an
            // empty subject.
            QVERIFY(result.subject);
            QCOMPARE(result.subject->footprintBytes, footprint);
            QCOMPARE(result.subject->pid, std::optional<qint32>(4242));
            QCOMPARE(result.recommendedActionHint, MemoryGuardActionHint::unloadAvailable);
        }
    }

    void reasonsFollowTheFlags() {
        Rig rig;
        DetectedModel model = loadedModel(QStringLiteral("lmstudio/qwen"), 77, Runtime::lmStudio);
        // At the last pass, 120 s after `start`, the model has been idle for 62 minutes, well past
        // the idle limit.
        model.lastUsed = start.addSecs(-3600);
        model.ownerBundleID = QStringLiteral("ai.elementlabs.lmstudio");
        // Idle while allocating and a swap rise; the state sentence is left out once a reason exists.
        MemoryGuardAssessment result = rig.run(model, 4, 120.0, 600 * MiB, 7 * GiB, 300 * MiB);
        QCOMPARE(result.state, MemoryGuardState::warning);
        // The order is part of the check: the idle sentence comes before the swap sentence. The
        // swap rise is 300 MiB, above the 256 MiB limit.
        QCOMPARE(result.reasons,
                 QStringList({QStringLiteral("qwen looks idle but its memory footprint is still climbing."),
                              QStringLiteral(
                                  "System swap rose while this model\u2019s footprint grew \u2014 Tarnwell "
                                  "cannot prove the model caused the swap.")}));
        QCOMPARE(result.recommendedActionHint, MemoryGuardActionHint::quitOnly);
        // The model has an owner bundle id, but this snapshot lists no applications to look it up
        // in, so the name stays empty.
        QCOMPARE(result.subject->ownerAppName, std::nullopt);

        Rig critical;
        DetectedModel big = loadedModel(QStringLiteral("ollama/big"), 5);
        big.ownerBundleID = QStringLiteral("com.example.host");
        const QDateTime at = start;
        // The owner's name comes from the snapshot's applications.
        DetectedApp host;
        host.id = host.name = QStringLiteral("Host");
        host.bundleID = QStringLiteral("com.example.host");
        MemoryGuardAssessment last;
        // The footprint goes from 8 to 11 GiB in 60 s, about 51 MiB/s, which is critical by rate
        // while still under the 12 GiB size limit. The loop is written out because Rig::run has no
        // way to add applications to a snapshot.
        for (int i = 0; i < 4; ++i) {
            EngineSnapshot snapshot =
                snapshotWith({big}, {{5, 8 * GiB + quint64(i) * GiB}}, at.addSecs(20 * i));
            snapshot.apps = {host};
            last = critical.guard.assess(std::nullopt, snapshot, at.addSecs(20 * i));
        }
        QCOMPARE(last.state, MemoryGuardState::critical);
        // No idle time or swap rise applies here, so the sentence for the state itself is the one
        // reason given.
        QCOMPARE(last.reasons,
                 QStringList(QStringLiteral("big is growing quickly or holding a very large footprint.")));
        QCOMPARE(last.subject->ownerAppName, std::optional<QString>(QStringLiteral("Host")));
        QCOMPARE(last.subject->modelID, QStringLiteral("ollama/big"));
    }

    void worstModelWins() {
        Rig rig;
        const DetectedModel a = loadedModel(QStringLiteral("ollama/a"), 1);
        const DetectedModel b = loadedModel(QStringLiteral("ollama/b"), 2);
        const DetectedModel c = loadedModel(QStringLiteral("ollama/c"), 3);
        MemoryGuardAssessment last;
        for (int i = 0; i < 4; ++i) {
            const QDateTime at = start.addSecs(40 * i);
            // All three grow 600 MiB over 120 s; b and c end larger than a and equal to each other.
            const quint64 step = 200 * MiB * quint64(i);
            last = rig.guard.assess(
                std::nullopt,
                snapshotWith({a, b, c}, {{1, 2 * GiB + step}, {2, 3 * GiB + step}, {3, 3 * GiB + step}}, at),
                at);
        }
        QCOMPARE(last.state, MemoryGuardState::growing);
        // All three are in the same state, so the larger footprint decides and rules out a. The
        // tie between b and c goes to b, which comes first in the list, by id and by process id.
        QCOMPARE(last.subject->modelID, QStringLiteral("ollama/b"));
    }

    void holdsAHigherStateForAMinute() {
        Rig rig;
        const DetectedModel model = loadedModel(QStringLiteral("ollama/m"), 9);
        // 2 GiB in 60 s is about 34 MiB/s. Three samples are not judged, so critical is first
        // reached on the fourth pass, at 60 s, and the hold counts from there.
        const MemoryGuardAssessment critical = rig.run(model, 4, 60.0, 2 * GiB, 6 * GiB);
        QCOMPARE(critical.state, MemoryGuardState::critical);

        // The model is gone 20 s later: the guard keeps saying critical, with the settling sentence.
        const QDateTime later = start.addSecs(80);
        const MemoryGuardAssessment held = rig.guard.assess(std::nullopt, snapshotWith({}, {}, later), later);
        QCOMPARE(held.state, MemoryGuardState::critical);
        QCOMPARE(held.reasons, QStringList(LiveMemoryGrowthGuard::stillWatchingReason));
        QCOMPARE(held.subject, std::nullopt);
        // The samples went away with the model, so the held state rests on the remembered verdict
        // and not on old footprints.
        QVERIFY(rig.guard.history().samplesByPID.isEmpty());

        // Exactly 60 s after the critical verdict the hold has ended. It is also just 40 s after
        // the held pass, which shows that repeating a held state does not restart the minute.
        const QDateTime afterHold = start.addSecs(120);
        QCOMPARE(rig.guard.assess(std::nullopt, snapshotWith({}, {}, afterHold), afterHold),
                 MemoryGuardAssessment::watching());
        QCOMPARE(rig.guard.previousState(), MemoryGuardState::watching);
    }

    void theSwitchIsReadFromTheUserDefaults() {
        Rig rig;
        rig.defaults.setValue(QStringLiteral("pref.guard.enabled"), false);
        const DetectedModel model = loadedModel(QStringLiteral("ollama/m"), 9);
        QCOMPARE(rig.run(model, 4, 60.0, 2 * GiB, 6 * GiB), MemoryGuardAssessment::watching());
        // Footprints are recorded while the guard is off, so switching it on judges at once.
        QCOMPARE(rig.guard.history().samplesByPID.value(9).size(), 4);
        // The text "yes" counts as on, so the setting need not be stored as a boolean.
        rig.defaults.setValue(QStringLiteral("pref.guard.enabled"), QStringLiteral("yes"));
        const QDateTime at = start.addSecs(80);
        // With the four recorded samples this pass makes a climb from 4 to 7 GiB in 80 s, about 38
        // MiB/s. Without them a single sample would give watching.
        const auto on = rig.guard.assess(std::nullopt, snapshotWith({model}, {{9, 7 * GiB}}, at), at);
        QCOMPARE(on.state, MemoryGuardState::critical);
    }

    void historyFollowsTheLoadedModels() {
        MemoryFootprintHistory history;
        DetectedModel first = loadedModel(QStringLiteral("ollama/a"), 10);
        first.loadedSizeBytes = 5 * GiB;
        const DetectedModel second = loadedModel(QStringLiteral("ollama/b"), 10);
        DetectedModel unloaded = loadedModel(QStringLiteral("ollama/c"), 11);
        unloaded.isLoaded = false;
        // Process 10 serves two loaded models, while process 11 belongs to a model that is not
        // loaded and must leave no entry.
        EngineSnapshot snapshot =
            snapshotWith({first, second, unloaded}, {{10, GiB}, {11, GiB}, {10, 2 * GiB}}, start);
        history.ingest(snapshot, start.addSecs(5));
        QCOMPARE(history.samplesByPID.keys(), QList<qint32>({10}));
        const auto samples = history.samplesByPID.value(10);
        // The two loaded models give two samples under their shared process id. The first carries
        // the 5 GiB loaded size of its model, the second has none.
        QCOMPARE(samples.size(), 2);
        // The sample takes the time passed to ingest, 5 s after the time stamped on the process.
        QCOMPARE(samples[0].sampledAt, start.addSecs(5));
        QCOMPARE(samples[0].loadedSizeBytes, std::optional<quint64>(5 * GiB));
        QCOMPARE(samples[1].loadedSizeBytes, std::nullopt);

        for (int i = 0; i < 60; ++i)
            history.append({quint64(i), 0, 0, start.addSecs(i), std::nullopt}, 10);
        // The history keeps 48 samples per process and drops the oldest. Two from ingest plus 60
        // appended make 62, so 14 go: the two ingested ones and values 0 to 11, which leaves 12 at
        // the front.
        QCOMPARE(history.samplesByPID.value(10).size(), 48);
        QCOMPARE(history.samplesByPID.value(10).first().physicalFootprint, 12ull);

        // Process 10 is still listed as running, but without a loaded model its history is
        // dropped.
        history.ingest(snapshotWith({}, {{10, GiB}}, start), start);
        QVERIFY(history.samplesByPID.isEmpty());
    }

    void alertPolicy() {
        MemoryGuardAssessment warning;
        warning.state = MemoryGuardState::warning;
        warning.subject = MemoryGuardSubject{
            QStringLiteral("ollama/m"), QStringLiteral("m"), std::nullopt, Runtime::ollama, 1, GiB};
        MemoryGuardAssessment critical = warning;
        critical.state = MemoryGuardState::critical;
        MemoryGuardAssessment growing = warning;
        growing.state = MemoryGuardState::growing;

        MemoryGuardAlertState state;
        // Each call changes `state`, so the checks below form one sequence and cannot be
        // reordered. The last argument is the cool-down of 1800 s.
        auto notify = [&](const MemoryGuardAssessment& a, int atSeconds, bool autoUnload = false) {
            return state.evaluate(a, true, true, autoUnload, start.addSecs(atSeconds), 1800).shouldNotify;
        };
        QVERIFY(notify(warning, 0));
        QVERIFY(!notify(warning, 1799));
        // The cool-down ends inclusively: 1799 s after the firing is too early and 1800 s is
        // enough.
        QVERIFY(notify(warning, 1800));
        // A change between warning and critical notifies in either direction, even 10 s after the
        // last firing.
        QVERIFY(notify(critical, 1810));
        QVERIFY(notify(warning, 1820));
        QVERIFY(!notify(growing, 1830));
        QCOMPARE(state.lastState, MemoryGuardState::growing);
        QCOMPARE(state.evaluate(MemoryGuardAssessment::watching(), true, true, false, start, 1800),
                 MemoryGuardAlertOutcome::calm());
        // A calm pass leaves the time of the last firing, 1820 s, in place.
        QCOMPARE(state.lastFired, std::optional<QDateTime>(start.addSecs(1820)));

        // Reached while alerts were off, a severe state does not notify when it merely repeats.
        MemoryGuardAlertState quiet;
        QVERIFY(!quiet.evaluate(warning, true, false, false, start, 1800).shouldNotify);
        // 5000 s is well beyond the cool-down, so elapsed time alone does not trigger a
        // notification when nothing was fired before.
        QVERIFY(!quiet.evaluate(warning, true, true, false, start.addSecs(5000), 1800).shouldNotify);

        MemoryGuardAlertState unload;
        QVERIFY(unload.evaluate(warning, true, true, true, start, 1800).shouldAutoUnload);
        // The policy asks for the unload again one second later; it has no cool-down for this.
        // Limiting it to one unload per episode is left to the caller.
        QVERIFY(unload.evaluate(warning, true, true, true, start.addSecs(1), 1800).shouldAutoUnload);
        QVERIFY(!unload.evaluate(growing, true, true, true, start.addSecs(2), 1800).shouldAutoUnload);
        MemoryGuardAssessment lmStudio = critical;
        lmStudio.subject->runtime = Runtime::lmStudio;
        QVERIFY(!unload.evaluate(lmStudio, true, true, true, start.addSecs(3), 1800).shouldAutoUnload);

        QCOMPARE(unload.evaluate(critical, false, true, true, start, 1800),
                 MemoryGuardAlertOutcome::disabled());
        // Evaluating with the guard disabled also resets the stored state, so nothing from the
        // earlier passes survives.
        QCOMPARE(unload, MemoryGuardAlertState());
    }

    void texts_data() {
        QTest::addColumn<MemoryGuardState>("state");
        // A QVariant can tell a missing owner, which is invalid, from an owner whose name is
        // empty, which is valid.
        QTest::addColumn<QVariant>("owner");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("summary");
        const QString reasons = QStringLiteral("One. Two.");
        QTest::newRow("warning, no owner")
            << MemoryGuardState::warning << QVariant()
            << QStringLiteral("llama in Ollama keeps growing in memory. One. Two.")
            << QStringLiteral("llama in Ollama keeps growing in memory. One. Two.");
        // An empty name is used as it stands in the notification body, hence the two spaces, while
        // the summary falls back to the name of the runtime.
        QTest::newRow("warning, empty owner")
            << MemoryGuardState::warning << QVariant(QString())
            << QStringLiteral("llama in  keeps growing in memory. One. Two.")
            << QStringLiteral("llama in Ollama keeps growing in memory. One. Two.");
        QTest::newRow("growing, owner")
            << MemoryGuardState::growing << QVariant(QStringLiteral("Jan"))
            << QStringLiteral("llama in Jan \u2014 One. Two.")
            << QStringLiteral("llama in Jan is using more memory than a few samples ago. One. Two.");
        // The critical body replaces the reasons with fixed advice; the summary still lists them.
        QTest::newRow("critical")
            << MemoryGuardState::critical << QVariant()
            << QStringLiteral(
                   "llama in Ollama is very large and still climbing. Consider unloading or quitting "
                   "before the computer slows down.")
            << QStringLiteral("llama in Ollama is using a lot of memory and still climbing. One. Two.");
        QTest::newRow("watching with a subject")
            << MemoryGuardState::watching << QVariant() << QStringLiteral("llama in Ollama \u2014 One. Two.")
            << QString();
    }
    void texts() {
        QFETCH(MemoryGuardState, state);
        QFETCH(QVariant, owner);
        QFETCH(QString, body);
        QFETCH(QString, summary);
        MemoryGuardAssessment assessment;
        assessment.state = state;
        // Reasons are trimmed and blank ones dropped before they are joined with a space, which
        // gives "One. Two.".
        assessment.reasons = {QStringLiteral("  One.\n"), QStringLiteral(" "), QStringLiteral("Two.")};
        MemoryGuardSubject subject{
            QStringLiteral("ollama/llama"), QStringLiteral("llama"), std::nullopt, Runtime::ollama, 3, GiB};
        if (owner.isValid())
            subject.ownerAppName = owner.toString();
        assessment.subject = subject;
        QCOMPARE(assessment.notificationBody(), body);
        QCOMPARE(assessment.summary(), summary);
    }

    void textsWithoutSubjectOrReasons() {
        MemoryGuardAssessment assessment;
        assessment.state = MemoryGuardState::warning;
        const QString fallback = QStringLiteral("Tarnwell saw resident memory rise across recent samples.");
        // With no reasons the fallback sentence stands alone in all three texts, and without a
        // subject there is no model name to put before it.
        QCOMPARE(assessment.reasonText(), fallback);
        QCOMPARE(assessment.notificationBody(), fallback);
        QCOMPARE(assessment.summary(), fallback);
        QCOMPARE(assessment.actionAdvice(QStringLiteral("x")), std::nullopt);
    }

    void actionAdvice_data() {
        QTest::addColumn<Runtime>("runtime");
        QTest::addColumn<MemoryGuardState>("state");
        QTest::addColumn<QString>("advice");
        // The runtime decides between unloading the model and quitting the app, and the state
        // decides the wording: growing says "is climbing", the severe states say "keeps growing".
        QTest::newRow("ollama growing")
            << Runtime::ollama << MemoryGuardState::growing
            << QStringLiteral("Memory is climbing \u2014 you can unload this model from "
                              "Ollama without quitting the app.");
        QTest::newRow("ollama critical")
            << Runtime::ollama << MemoryGuardState::critical
            << QStringLiteral("Memory keeps growing \u2014 unload this model from Ollama "
                              "to free memory safely.");
        QTest::newRow("app warning") << Runtime::mlx << MemoryGuardState::warning
                                     << QStringLiteral(
                                            "Memory keeps growing \u2014 quit the app to free memory. "
                                            "Tarnwell will ask you to confirm first.");
        QTest::newRow("app growing") << Runtime::mlx << MemoryGuardState::growing
                                     << QStringLiteral(
                                            "Memory is climbing \u2014 the app keeps its model inside its "
                                            "own process, so quitting is the way to free it.");
    }
    void actionAdvice() {
        QFETCH(Runtime, runtime);
        QFETCH(MemoryGuardState, state);
        QFETCH(QString, advice);
        MemoryGuardAssessment assessment;
        assessment.state = state;
        assessment.subject =
            MemoryGuardSubject{QStringLiteral("id"), QStringLiteral("n"), std::nullopt, runtime, 1, 1};
        QCOMPARE(assessment.actionAdvice(QStringLiteral("id")), std::optional<QString>(advice));
        // Advice is given for the subject's own id alone, so a list that asks for each of its
        // models gets text for one row.
        QCOMPARE(assessment.actionAdvice(QStringLiteral("other")), std::nullopt);
    }

    void storedValues() {
        // Looping over all states means that a new state without a matching stored text fails
        // here.
        for (MemoryGuardState state : allMemoryGuardStates())
            QCOMPARE(memoryGuardStateFromStoredValue(storedValue(state)), std::optional(state));
        QCOMPARE(storedValue(MemoryGuardActionHint::unloadAvailable), QStringLiteral("unloadAvailable"));
        // An unrecognised spelling gives an empty result instead of a default, so the caller has
        // to choose the fallback.
        QCOMPARE(memoryGuardSensitivityFromStoredValue(QStringLiteral("Balanced")), std::nullopt);
        // This is 540 MiB, the limit that separates the 500 MiB and 600 MiB rows of
        // judgesOneModel.
        QCOMPARE(MemoryGuardConfig::defaultConfig().scaledMinAbsoluteGrowthBytes(), 566'231'040ull);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its generated .moc included after it, or its
// meta-object is missing at link time.
QTEST_GUILESS_MAIN(TestMemoryGrowthGuard)
#include "tst_MemoryGrowthGuard.moc"
