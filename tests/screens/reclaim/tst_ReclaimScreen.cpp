#include "screens/reclaim/ReclaimScreenController.h"
#include "screens/reclaim/widgets/ReclaimConfirmationSheet.h"
#include "screens/reclaim/widgets/ReclaimScreen.h"
#include "screens/reclaim/widgets/ReclaimViews.h"
#include "ui/widgets/PaletteScope.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"
#include "RecordingTrash.h"

#include <QDir>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

DetectedModel model(const QString& id, const QString& name, Runtime runtime, quint64 size,
                    std::optional<int> lastUsedDaysAgo, const QDateTime& now, bool loaded = false) {
    DetectedModel result = makeModel(id, runtime, loaded);
    result.name = name;
    result.diskSize = size;
    result.ownerBundleID = runtime == Runtime::ollama ? QStringLiteral("ai.ollama") : QStringLiteral("ai.lmstudio");
    if (lastUsedDaysAgo)
        result.lastUsed = now.addDays(-*lastUsedDaysAgo);
    return result;
}

struct ScreenRig {
    ScreenRig() {
        screen.resize(900, 760);
        screen.show();
    }

    void sample(const QList<DetectedModel>& models) {
        QFuture<void> done = live.activity.sampleOnce();
        EngineSnapshot snapshot = makeSnapshot(models, live.clock.now());
        snapshot.monitoringStartedAt = live.clock.now().addDays(-20);
        DetectedApp ollama;
        ollama.id = QStringLiteral("ai.ollama");
        ollama.bundleID = ollama.id;
        ollama.name = QStringLiteral("Ollama");
        DetectedApp lmStudio;
        lmStudio.id = QStringLiteral("ai.lmstudio");
        lmStudio.bundleID = lmStudio.id;
        lmStudio.name = QStringLiteral("LM Studio");
        snapshot.apps = {ollama, lmStudio};
        live.source.deliver(snapshot);
        spinUntil([&] { return done.isFinished(); });
        QCoreApplication::processEvents();
    }

    // A scan with one model of every kind: never observed, stale, a duplicate, loaded, without an owner.
    void sampleTypicalDisk() {
        const QDateTime now = live.clock.now();
        QList<DetectedModel> models{
            model(QStringLiteral("ollama/llama3.2:3b"), QStringLiteral("llama3.2:3b"), Runtime::ollama, 2'019'393'189,
                  std::nullopt, now),
            model(QStringLiteral("ollama/phi3:mini"), QStringLiteral("phi3:mini"), Runtime::ollama, 2'176'178'913,
                  std::nullopt, now, true),
            model(QStringLiteral("lmstudio/mistral-7b"), QStringLiteral("Mistral-7B-Instruct-v0.3-Q4_K_M"),
                  Runtime::lmStudio, 4'368'439'584, 120, now),
            model(QStringLiteral("ollama/qwen2.5:7b"), QStringLiteral("qwen2.5:7b"), Runtime::ollama, 4'683'087'332, 30, now),
            model(QStringLiteral("lmstudio/qwen2.5-7b"), QStringLiteral("qwen2.5:7b-instruct"), Runtime::lmStudio,
                  4'683'087'520, 5, now),
        };
        DetectedModel orphan = model(QStringLiteral("gguf/1"), QStringLiteral("tinyllama-1.1b-chat.Q8_0"),
                                     Runtime::llamaCpp, 1'170'781'568, std::nullopt, now);
        orphan.ownerBundleID.reset();
        models.append(orphan);
        for (DetectedModel& m : models)
            m.diskPath = QStringLiteral("/home/ada/.ollama/models/blobs/") + m.id.section(QLatin1Char('/'), 1);
        sample(models);
    }

    static QString shot(const QString& name) {
        const QString folder = QStringLiteral(TARNWELL_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        return folder + QLatin1Char('/') + name;
    }

    LiveStateRig live;
    RecordingAnalytics analytics;
    RecordingTrash trash;
    ReclaimScreen screen{live.activity, trash, analytics.tracking(), live.clock, live.defaults,
                         [](const QString&) { return std::optional<QString>(); }};
};

} // namespace

class ReclaimScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scanningThenEmpty() {
        ScreenRig rig;
        QCOMPARE(rig.screen.shownMainArea()->metaObject()->className(), "tarnwell::ScanningIndicator");
        QVERIFY(!rig.screen.footer()->isVisible());
        QCOMPARE(rig.screen.subtitleOverride(), std::optional<QString>(QStringLiteral("Scanning for models\u2026")));
        QCOMPARE(rig.analytics.events(), QStringList({QStringLiteral("reclaim_opened")}));
        QSignalSpy subtitle(&rig.screen, &ScreenContent::subtitleOverrideChanged);
        rig.sample({});
        QCOMPARE(rig.screen.shownMainArea(), rig.screen.emptyState());
        QVERIFY(!subtitle.isEmpty());
        QVERIFY(rig.screen.grab().save(ScreenRig::shot(QStringLiteral("reclaim-empty.png"))));
    }

    void candidatesRowsAndFooter() {
        ScreenRig rig;
        rig.sampleTypicalDisk();
        // The screen comes into view again after the first scan: the selection is seeded.
        rig.screen.hide();
        rig.screen.show();
        QCOMPARE(rig.screen.shownMainArea(), rig.screen.candidateList());
        QVERIFY(rig.screen.footer()->isVisible());
        QCOMPARE(rig.screen.sections().size(), 3);
        // Loaded phi3 is not selected at first; every other candidate is.
        QCOMPARE(rig.screen.controller().selection().size(), 4);
        QCOMPARE(rig.screen.footer()->summaryText().left(19), QStringLiteral("4 models selected \u00b7"));

        ReclaimCandidateRow* loaded = nullptr;
        for (ReclaimGroupSection* section : rig.screen.sections())
            for (ReclaimCandidateRow* row : section->rows())
                if (row->candidate().model.isLoaded)
                    loaded = row;
        QVERIFY(loaded);
        QVERIFY(loaded->showsLoadedTag());
        QVERIFY(!loaded->isSelected());
        QTest::mouseClick(loaded, Qt::LeftButton, {}, loaded->rect().center());
        QVERIFY(loaded->isSelected());
        QCOMPARE(rig.screen.footer()->summaryText().left(19), QStringLiteral("5 models selected \u00b7"));
        QCOMPARE(rig.screen.footer()->toggleAllButton()->text(), QStringLiteral("Deselect all"));
        QTest::mouseClick(loaded, Qt::LeftButton, {}, loaded->rect().center());
        QVERIFY(!loaded->isSelected());

        QVERIFY(rig.screen.grab().save(ScreenRig::shot(QStringLiteral("reclaim-candidates-light.png"))));
        setColorScheme(&rig.screen, ColorScheme::dark);
        QCoreApplication::processEvents();
        QVERIFY(rig.screen.grab().save(ScreenRig::shot(QStringLiteral("reclaim-candidates-dark.png"))));

        rig.screen.footer()->toggleAllButton()->click();
        QCOMPARE(rig.screen.controller().selection().size(), 5);
        rig.screen.footer()->toggleAllButton()->click();
        QVERIFY(rig.screen.controller().selection().isEmpty());
        QVERIFY(!rig.screen.footer()->moveButton()->isEnabled());
        QCOMPARE(rig.screen.footer()->moveButton()->text(), QStringLiteral("Move 0 models to Trash"));
    }

    // The sheet has no default button: Return never confirms, Escape closes it without an event, Cancel
    // reports, Move to Trash moves.
    void confirmationSheetKeysAndButtons() {
        ScreenRig rig;
        rig.sampleTypicalDisk();
        rig.screen.hide();
        rig.screen.show();
        rig.analytics.clear();
        rig.screen.footer()->moveButton()->click();
        ReclaimConfirmationSheet* sheet = rig.screen.sheet();
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->titleText(), QStringLiteral("Move 4 models to the Trash?"));
        QCOMPARE(sheet->candidateLineCount(), 4);
        QVERIFY(sheet->summaryNote().has_value());
        QVERIFY(!sheet->loadedWarning().has_value());
        QVERIFY(sheet->grab().save(ScreenRig::shot(QStringLiteral("reclaim-sheet-light.png"))));
        setColorScheme(&rig.screen, ColorScheme::dark);
        QCoreApplication::processEvents();
        QVERIFY(sheet->grab().save(ScreenRig::shot(QStringLiteral("reclaim-sheet-dark.png"))));

        QTest::keyClick(sheet, Qt::Key_Return);
        sheet->confirmButton()->setFocus();
        QTest::keyClick(sheet->confirmButton(), Qt::Key_Return);
        QTest::keyClick(sheet, Qt::Key_Enter);
        QCoreApplication::processEvents();
        QVERIFY(rig.trash.asked.isEmpty());
        QVERIFY(sheet->isVisible());

        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->isVisible());
        QVERIFY(!rig.screen.controller().showsConfirmation());
        const QStringList selected{QStringLiteral("reclaim_selected bytes_bucket_mb=10000 confidence=low items=4")};
        QCOMPARE(rig.analytics.events(), selected);

        rig.screen.footer()->moveButton()->click();
        QTRY_VERIFY(sheet->isVisible());
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(rig.analytics.events().last(), QStringLiteral("reclaim_cancelled"));

        rig.screen.footer()->moveButton()->click();
        QTRY_VERIFY(sheet->isVisible());
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QCOMPARE(rig.trash.asked.size(), 1);
        QCOMPARE(rig.trash.asked.first().size(), 4);
        // While the move runs the sheet stays, its Move to Trash button disabled, Cancel still live.
        QVERIFY(sheet->isVisible());
        QVERIFY(!sheet->confirmButton()->isEnabled());
        QVERIFY(sheet->cancelButton()->isEnabled());
        QVERIFY(!rig.screen.footer()->moveButton()->isEnabled());

        TrashOutcome outcome;
        outcome.trashedIDs = rig.trash.asked.first().mid(0, 3);
        outcome.freedBytes = 9'000'000'000;
        outcome.failures = {{rig.trash.asked.first().last(), QStringLiteral("x"), QStringLiteral("Couldn't move x.")}};
        rig.trash.finish(outcome);
        spinUntil([&] { return !rig.live.source.pending.empty(); });
        rig.live.source.deliver(makeSnapshot({}, rig.live.clock.now()));
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(rig.screen.footer()->outcomeText(),
                 QStringLiteral("Moved 3 models to the Trash \u00b7 1 couldn't be moved"));
    }

    // Both buttons answer Space (they once answered nothing). The sheet opens with the keyboard on
    // Cancel, the safe answer, and keeps it there across a rebuild; Return, on either button, moves
    // nothing.
    void sheetButtonsAnswerSpaceButReturnNeverMoves() {
        ScreenRig rig;
        rig.sampleTypicalDisk();
        rig.analytics.clear();
        rig.screen.footer()->moveButton()->click();
        ReclaimConfirmationSheet* sheet = rig.screen.sheet();
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->focusWidget(), sheet->cancelButton());
        QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
        QTest::keyClick(sheet->cancelButton(), Qt::Key_Enter);
        QCoreApplication::processEvents();
        QVERIFY(sheet->isVisible());
        QTest::keyClick(sheet->cancelButton(), Qt::Key_Space);
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(rig.analytics.events().last(), QStringLiteral("reclaim_cancelled"));

        rig.screen.footer()->moveButton()->click();
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->focusWidget(), sheet->cancelButton());
        sheet->confirmButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sheet->confirmButton(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(rig.trash.asked.isEmpty());
        // A sample rebuilds the sheet's content; the keyboard stays on Move to Trash.
        rig.sampleTypicalDisk();
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->focusWidget(), sheet->confirmButton());
        QTest::keyClick(sheet->confirmButton(), Qt::Key_Space);
        QCOMPARE(rig.trash.asked.size(), 1);
    }
};

QTEST_MAIN(ReclaimScreenTest)
#include "tst_ReclaimScreen.moc"
