#include "screens/kit/widgets/ViewPieces.h"
#include "screens/reclaim/ReclaimScreenController.h"
#include "screens/reclaim/widgets/ReclaimConfirmationSheet.h"
#include "screens/reclaim/widgets/ReclaimScreen.h"
#include "screens/reclaim/widgets/ReclaimViews.h"
#include "ui/SharedTexts.h"
#include "ui/widgets/PaletteScope.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"
#include "RecordingTrash.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QtTest>

#include <functional>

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

    // A scan with one model of every kind: never observed, stale, a duplicate, loaded, without an owner;
    // each model `extra` bytes larger, and the model `leftOut` (an id) gone.
    void sampleTypicalDisk(quint64 extra = 0, const QString& leftOut = {}) {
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
        for (DetectedModel& m : models) {
            m.diskPath = QStringLiteral("/home/ada/.ollama/models/blobs/") + m.id.section(QLatin1Char('/'), 1);
            *m.diskSize += extra;
        }
        models.removeIf([&](const DetectedModel& m) { return m.id == leftOut; });
        sample(models);
    }

    // A scan of `count` models on disk that were never observed in use, the first the largest, each
    // `extra` bytes larger, without the models at `leftOut` (indexes).
    void sampleMany(int count, quint64 extra = 0, const QList<int>& leftOut = {}) {
        const QDateTime now = live.clock.now();
        QList<DetectedModel> models;
        models.reserve(count);
        for (int i = 0; i < count; ++i) {
            if (leftOut.contains(i))
                continue;
            const QString name = QStringLiteral("family-%1-q4").arg(i, 5, 10, QLatin1Char('0'));
            DetectedModel m = model(QStringLiteral("gguf/") + name, name, Runtime::llamaCpp,
                                    quint64(count - i) * 1'000'000 + extra, std::nullopt, now);
            m.ownerBundleID.reset();
            m.diskPath = QStringLiteral("/home/ada/models/") + name + QStringLiteral(".gguf");
            models.append(m);
        }
        sample(models);
    }

    // The typical scan, the screen coming into view again (which seeds the selection) and the sheet that
    // Move to Trash opens.
    ReclaimConfirmationSheet* openSheet() {
        sampleTypicalDisk();
        screen.hide();
        screen.show();
        screen.footer()->moveButton()->click();
        ReclaimConfirmationSheet* sheet = screen.sheet();
        spinUntil([sheet] { return sheet->isVisible(); });
        return sheet;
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

// Opens the context menu of `target` from a timer, as a right click would (so a menu that ran a loop of
// its own would not hold up the test), runs `whileOpen` once the menu is up, closes the menu if it is
// still open, and returns when all that is done.
void withContextMenuOpen(QWidget* target, const std::function<void(QMenu* menu)>& whileOpen) {
    bool done = false;
    QTimer::singleShot(0, target, [target] {
        const QPoint at(2, 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
    });
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || done)
            return;
        poll.stop();
        whileOpen(menu);
        if (menu)
            menu->close();
        done = true;
    });
    poll.start();
    spinUntil([&] { return done; });
}

// Where `row`'s candidate stands in `list`, or -1.
qsizetype indexOfRow(ReclaimCandidateList* list, ReclaimCandidateRow* row) {
    if (!row)
        return -1;
    return list->rows().contains(row) ? list->indexOf(row->candidate().id) : -1;
}

QStringList selectedIDs(const ReclaimScreen& screen) {
    QStringList ids;
    for (const QString& id : screen.controller().selection())
        ids.append(id);
    ids.sort();
    return ids;
}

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

    // Models of another user's store are in no figure: with nothing else, the empty state tells of them;
    // beside the user's own, the hero's figure is the user's and a line under it tells of theirs.
    void otherUsersModelsAreToldOfApart() {
        ScreenRig rig;
        const QString reason = QStringLiteral("This model belongs to the user \u201collama\u201d.");
        DetectedModel service = model(QStringLiteral("ollama/llama3:8b"), QStringLiteral("llama3:8b"),
                                      Runtime::ollama, 801'400'000, std::nullopt, rig.live.clock.now());
        service.diskPath = QStringLiteral("/usr/share/ollama/.ollama/models/blobs/sha256-1");
        service.fileFacts = ModelFileFacts{*service.diskPath, reason};
        rig.sample({service});
        const QString line =
            QStringLiteral("1 model (%1) belongs to another user, so Tarnwell won\u2019t move it to "
                           "the Trash.")
                .arg(formatMemoryBytes(801'400'000));
        QCOMPARE(rig.screen.shownMainArea(), rig.screen.emptyState());
        QVERIFY(rig.screen.emptyOtherUsersLine()->isVisible());
        QCOMPARE(rig.screen.emptyOtherUsersLine()->text(), line);
        QVERIFY(!rig.screen.footer()->isVisible());
        QVERIFY(rig.screen.grab().save(ScreenRig::shot(QStringLiteral("reclaim-other-users-only.png"))));

        DetectedModel mine = model(QStringLiteral("gguf/mine"), QStringLiteral("mine"), Runtime::llamaCpp,
                                   2'000'000, std::nullopt, rig.live.clock.now());
        mine.diskPath = QStringLiteral("/home/ada/models/mine.gguf");
        mine.fileFacts = ModelFileFacts{*mine.diskPath, std::nullopt};
        rig.sample({service, mine});
        QCOMPARE(rig.screen.shownMainArea(), rig.screen.candidateList());
        QCOMPARE(rig.screen.hero()->bytesText(), formatMemoryBytes(2'000'000));
        QCOMPARE(rig.screen.hero()->acrossText(),
                 QStringLiteral("Across 1 model, from %1 of models on this computer.")
                     .arg(formatMemoryBytes(803'400'000)));
        QCOMPARE(rig.screen.hero()->otherUsersText(), line);
        QVERIFY(!rig.screen.emptyOtherUsersLine()->isVisible());
        QVERIFY(rig.screen.grab().save(ScreenRig::shot(QStringLiteral("reclaim-other-users.png"))));
        setColorScheme(&rig.screen, ColorScheme::dark);
        QVERIFY(rig.screen.grab().save(ScreenRig::shot(QStringLiteral("reclaim-other-users-dark.png"))));

        rig.sample({mine});
        QCOMPARE(rig.screen.hero()->otherUsersText(), QString());
    }

    // A sample that plans what the list already shows leaves its rows as they stand, with the press the
    // user holds on one of them; a sample that changes the plan builds the list again.
    void anUnchangedPlanKeepsTheList() {
        ScreenRig rig;
        rig.sampleTypicalDisk();
        rig.screen.hide();
        rig.screen.show();
        QList<QPointer<ReclaimGroupSection>> sections;
        for (ReclaimGroupSection* section : rig.screen.sections())
            sections.append(section);
        QCOMPARE(sections.size(), 3);
        ReclaimCandidateRow* row = sections.first()->rows().first();
        QPointer<ReclaimCandidateRow> held = row;
        const bool selectedBefore = row->isSelected();
        QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());

        for (int i = 0; i < 5; ++i) {
            rig.sampleTypicalDisk();
            QCoreApplication::processEvents();
        }
        for (const QPointer<ReclaimGroupSection>& section : sections)
            QVERIFY(section);
        QVERIFY(held);
        QTest::mouseRelease(held, Qt::LeftButton, {}, held->rect().center());
        QCOMPARE(held->isSelected(), !selectedBefore);

        // A plan that changes updates the list in place: the same sections and rows, new figures.
        const quint64 sizeBefore = *held->candidate().model.diskSize;
        rig.sampleTypicalDisk(1'000'000);
        QCoreApplication::processEvents();
        QCOMPARE(rig.screen.sections().size(), 3);
        for (const QPointer<ReclaimGroupSection>& section : sections)
            QVERIFY(section);
        QVERIFY(held);
        QCOMPARE(*held->candidate().model.diskSize, sizeBefore + 1'000'000);
    }

    // Ten thousand candidates are a list as tall as all their rows, of which only those in view or near
    // it are built; scrolled to the end, the last candidate's row is there and the first one's gone.
    void aLargePlanBuildsOnlyTheRowsNearTheView() {
        ScreenRig rig;
        rig.sampleMany(10'000);
        QCOMPARE(rig.screen.shownMainArea(), rig.screen.candidateList());
        qsizetype candidates = 0;
        for (ReclaimGroupSection* section : rig.screen.sections())
            candidates += section->candidateList()->candidateCount();
        QCOMPARE(candidates, 10'000);
        const auto builtRows = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return rig.screen.findChildren<ReclaimCandidateRow*>().size();
        };
        QVERIFY2(builtRows() <= 100, qPrintable(QString::number(builtRows())));
        ReclaimCandidateList* last = rig.screen.sections().last()->candidateList();
        ReclaimCandidateList* first = rig.screen.sections().first()->candidateList();
        const int rowHeight = first->rows().first()->height();
        QVERIFY(last->height() >= last->candidateCount() * rowHeight);

        auto* scroll = qobject_cast<QScrollArea*>(rig.screen.candidateList());
        QVERIFY(scroll);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QVERIFY2(builtRows() <= 100, qPrintable(QString::number(builtRows())));
        QVERIFY(!last->rows().isEmpty());
        ReclaimCandidateRow* bottom = last->rows().last();
        QCOMPARE(indexOfRow(last, bottom), last->candidateCount() - 1);
        const QRect inViewport(bottom->mapTo(scroll->viewport(), QPoint(0, 0)), bottom->size());
        QVERIFY(scroll->viewport()->rect().contains(inViewport));
        QVERIFY(first->rows().isEmpty() || indexOfRow(first, first->rows().first()) > 0);
    }

    // Move to Trash over thousands of candidates builds lines only near the view: each built line is as
    // tall as its texts need and sits right below the one before, and scrolling to the end builds the last
    // one in view.
    void aLargeSheetBuildsOnlyTheLinesNearTheView() {
        QList<ReclaimCandidate> candidates;
        for (int i = 0; i < 5'000; ++i) {
            ReclaimCandidate candidate;
            candidate.id = QStringLiteral("gguf/m%1").arg(i);
            candidate.model = makeModel(candidate.id, Runtime::llamaCpp, false);
            candidate.model.diskSize = quint64(i + 1) * 1'000'000;
            // Paths of two lengths: some lines wrap theirs, some do not.
            candidate.model.diskPath = QStringLiteral("/home/ada/models/shelf-%1/%2.gguf")
                                           .arg(i % 7)
                                           .arg(i % 3 == 0 ? QStringLiteral("a-rather-long-name-that-needs-a-second-line-"
                                                                            "of-its-own-in-the-sheet-%1")
                                                                 .arg(i)
                                                           : QStringLiteral("m%1").arg(i));
            candidate.confidence.status = i % 2 ? ReclaimSafetyStatus::review : ReclaimSafetyStatus::safe;
            if (i % 2)
                candidate.confidence.reasons = {ReclaimConfidence::notObservedReason};
            candidates.append(candidate);
        }
        ReclaimConfirmationSheet sheet;
        sheet.setContent(candidates, 1, false);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.candidateLineCount(), 5'000);
        const auto builtLines = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QList<QWidget*> lines;
            for (const ReclaimCandidate& candidate : std::as_const(candidates)) {
                if (QWidget* line = sheet.candidateLine(candidate.id); line && line->isVisible())
                    lines.append(line);
            }
            return lines;
        };
        const auto checkStacked = [](const QList<QWidget*>& lines) {
            for (qsizetype i = 0; i < lines.size(); ++i) {
                QWidget* line = lines.at(i);
                line->layout()->invalidate();
                QCOMPARE(line->height(), line->layout()->totalHeightForWidth(line->width()));
                if (i > 0)
                    QCOMPARE(line->y(), lines.at(i - 1)->geometry().bottom() + 1);
            }
        };
        QList<QWidget*> lines = builtLines();
        QVERIFY2(!lines.isEmpty() && lines.size() <= 60, qPrintable(QString::number(lines.size())));
        QCOMPARE(lines.first(), sheet.candidateLine(candidates.first().id));
        checkStacked(lines);

        QScrollBar* scroll = sheet.candidateList()->verticalScrollBar();
        for (int round = 0; round < 5 && scroll->value() != scroll->maximum(); ++round) {
            scroll->setValue(scroll->maximum());
            QCoreApplication::processEvents();
        }
        lines = builtLines();
        QVERIFY2(lines.size() <= 60, qPrintable(QString::number(lines.size())));
        QWidget* last = sheet.candidateLine(candidates.last().id);
        QVERIFY(last);
        QCOMPARE(lines.last(), last);
        checkStacked(lines);
        QWidget* viewport = sheet.candidateList()->viewport();
        QVERIFY(viewport->rect().contains(QRect(last->mapTo(viewport, QPoint(0, 0)), last->size())));
        QVERIFY(!sheet.candidateLine(candidates.first().id));
    }

    // A sample keeps what the user holds in a long list: the row with the keyboard (the same widget, its
    // figures new), the selection, the scroll position and, where the row stays under the pointer, the
    // hover.
    void aSampleKeepsWhatTheUserHoldsInTheList_data() {
        QTest::addColumn<quint64>("extra");
        QTest::addColumn<QList<int>>("leftOut");
        QTest::addColumn<bool>("staysUnderThePointer");
        QTest::newRow("the same plan") << quint64(0) << QList<int>{} << true;
        QTest::newRow("every size grows") << quint64(7'000) << QList<int>{} << true;
        QTest::newRow("a model below goes") << quint64(0) << QList<int>{250} << true;
        QTest::newRow("a model above goes") << quint64(0) << QList<int>{3} << false;
    }
    void aSampleKeepsWhatTheUserHoldsInTheList() {
        QFETCH(quint64, extra);
        QFETCH(QList<int>, leftOut);
        QFETCH(bool, staysUnderThePointer);
        ScreenRig rig;
        rig.sampleMany(300);
        auto* scroll = qobject_cast<QScrollArea*>(rig.screen.candidateList());
        ReclaimCandidateList* list = rig.screen.sections().first()->candidateList();
        const QString heldID = QStringLiteral("gguf/family-00120-q4");
        QPointer<ReclaimCandidateRow> held = list->revealRow(heldID);
        QVERIFY(held);
        QCoreApplication::processEvents();
        const int scrolled = scroll->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        held->setFocus(Qt::TabFocusReason);
        const bool ticked = !rig.screen.controller().isSelected(heldID);
        QTest::mouseClick(held, Qt::LeftButton, {}, held->rect().center());
        QCOMPARE(rig.screen.controller().isSelected(heldID), ticked);
        // From outside the row first: the pointer may still be where an earlier case left it.
        QTest::mouseMove(rig.screen.footer(), QPoint(1, 1));
        QTest::mouseMove(held, held->rect().center());
        QTRY_VERIFY(held->isHovering());

        rig.sampleMany(300, extra, leftOut);
        QCoreApplication::processEvents();
        QVERIFY(held);
        QCOMPARE(held->candidate().id, heldID);
        QCOMPARE(*held->candidate().model.diskSize, quint64(300 - 120) * 1'000'000 + extra);
        QVERIFY(held->hasFocus());
        QCOMPARE(held->isSelected(), ticked);
        QCOMPARE(rig.screen.controller().isSelected(heldID), ticked);
        QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);
        if (staysUnderThePointer)
            QVERIFY(held->isHovering());
    }

    // Tab and Shift+Tab walk a long list's candidates one by one, in order, each row coming into view as
    // it takes the keyboard, and Space ticks the one that has it.
    void theKeyboardWalksEveryCandidate() {
        ScreenRig rig;
        rig.sampleMany(150);
        auto* scroll = qobject_cast<QScrollArea*>(rig.screen.candidateList());
        ReclaimCandidateList* list = rig.screen.sections().first()->candidateList();
        QCOMPARE(list->candidateCount(), 150);
        list->rows().first()->setFocus(Qt::TabFocusReason);
        const auto focusedIndex = [&] {
            auto* row = qobject_cast<ReclaimCandidateRow*>(QApplication::focusWidget());
            return row ? indexOfRow(list, row) : -1;
        };
        const auto inView = [&] {
            QWidget* row = QApplication::focusWidget();
            return scroll->viewport()->rect().contains(QRect(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size()));
        };
        for (int i = 1; i < 150; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(focusedIndex(), i);
            QVERIFY2(inView(), qPrintable(QString::number(i)));
        }
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        for (int i = 148; i >= 100; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusedIndex(), i);
            QVERIFY(inView());
        }
        auto* row = qobject_cast<ReclaimCandidateRow*>(QApplication::focusWidget());
        const bool wasSelected = rig.screen.controller().isSelected(row->candidate().id);
        QTest::keyClick(row, Qt::Key_Space);
        QCOMPARE(rig.screen.controller().isSelected(row->candidate().id), !wasSelected);
        QCOMPARE(row->isSelected(), !wasSelected);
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

    // The summary note's symbol ("info.circle.fill", drawn: the icon themes' information icon is a light
    // bulb) stands level with the note's first line, however many lines the note takes.
    void summaryNoteSymbolIsLevelWithItsFirstLine_data() {
        QTest::addColumn<ReclaimSafetyStatus>("status");
        QTest::addColumn<int>("count");
        QTest::newRow("one protected") << ReclaimSafetyStatus::protected_ << 1;
        QTest::newRow("three unknown") << ReclaimSafetyStatus::unknown << 3;
        QTest::newRow("two review") << ReclaimSafetyStatus::review << 2;
    }
    void summaryNoteSymbolIsLevelWithItsFirstLine() {
        QFETCH(ReclaimSafetyStatus, status);
        QFETCH(int, count);
        QList<ReclaimCandidate> candidates;
        for (int i = 0; i < count; ++i) {
            ReclaimCandidate candidate;
            candidate.id = QStringLiteral("ollama/m%1").arg(i);
            candidate.model = makeModel(candidate.id, Runtime::ollama, false);
            candidate.model.diskSize = 1'000'000'000;
            candidate.confidence.status = status;
            candidate.confidence.reasons = {QStringLiteral("A reason.")};
            candidates.append(candidate);
        }
        ReclaimConfirmationSheet sheet;
        sheet.setContent(candidates, 1'000'000'000, false);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(sheet.summaryNote());
        SymbolIcon* symbol = nullptr;
        for (SymbolIcon* icon : sheet.findChildren<SymbolIcon*>())
            if (icon->symbol() == QStringLiteral("info.circle.fill"))
                symbol = icon;
        QLabel* note = nullptr;
        for (QLabel* label : sheet.findChildren<QLabel*>())
            if (label->text() == *sheet.summaryNote())
                note = label;
        QVERIFY(symbol && note);
        const QFontMetrics metrics(note->font());
        const QRect textBlock = metrics.boundingRect(note->contentsRect(), Qt::TextWordWrap, note->text());
        QVERIFY2(textBlock.height() > metrics.lineSpacing(), "the note wraps");
        // Where the label draws its first line, and the symbol's middle, in the sheet's coordinates.
        const int drawnTop = note->alignment() & Qt::AlignTop
                                 ? note->contentsRect().top()
                                 : note->contentsRect().top() + (note->contentsRect().height() - textBlock.height()) / 2;
        const int firstLineMiddle = note->mapTo(&sheet, QPoint(0, drawnTop)).y() + metrics.height() / 2;
        const int symbolMiddle = symbol->mapTo(&sheet, QPoint(0, symbol->height() / 2)).y();
        QVERIFY2(std::abs(firstLineMiddle - symbolMiddle) <= 2,
                 qPrintable(QStringLiteral("line at %1, symbol at %2").arg(firstLineMiddle).arg(symbolMiddle)));
        // The note is as tall as its lines, with no empty line under them.
        QVERIFY2(note->height() - textBlock.height() < metrics.lineSpacing(),
                 qPrintable(QStringLiteral("%1 tall for %2").arg(note->height()).arg(textBlock.height())));
    }

    // Every text of a candidate line shows all its lines at the width the line gives it: reasons that fit
    // on one line of the widest text but wrap in the sheet's column are not cut to their first line.
    void candidateTextsShowEveryLine() {
        ReclaimCandidate candidate;
        candidate.id = QStringLiteral("lmstudio/meta-llama-3.1-8b-instruct");
        candidate.model = makeModel(candidate.id, Runtime::lmStudio, false);
        candidate.model.diskSize = 4'580'000'000;
        candidate.model.diskPath = QStringLiteral("/home/ada/.lmstudio/models/lmstudio-community/"
                                                  "Meta-Llama-3.1-8B-Instruct-GGUF/Meta-Llama-3.1-8B-Instruct-Q4_K_M.gguf");
        candidate.ownerAppName = QStringLiteral("LM Studio");
        candidate.confidence.status = ReclaimSafetyStatus::review;
        candidate.confidence.reasons = {ReclaimConfidence::notObservedReason, ReclaimConfidence::noOwnerReason};
        ReclaimConfirmationSheet sheet;
        sheet.setContent({candidate}, 4'580'000'000, false);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QWidget* line = sheet.candidateLine(candidate.id);
        auto* reasons = line->findChild<ReclaimConfidenceReasons*>();
        const int oneLine = reasons->fontMetrics().horizontalAdvance(reasons->text());
        QVERIFY2(oneLine > reasons->width() && oneLine < 400, qPrintable(QString::number(oneLine)));
        int wrapped = 0;
        for (ClampedText* text : line->findChildren<ClampedText*>()) {
            if (!text->isVisible())
                continue;
            const int lines = int(text->shownLines(text->width()).size());
            wrapped += lines > 1 ? 1 : 0;
            QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                     qPrintable(QStringLiteral("\"%1\" is %2 tall for %3 lines").arg(text->text()).arg(text->height()).arg(lines)));
        }
        QVERIFY2(wrapped >= 2, "the reasons and the path wrap");
    }

    // The path's "Copy" menu stays open while samples arrive; it used to be torn down with the sheet's
    // content under its own loop, and the application aborted.
    void pathMenuOpenAcrossSamples() {
        ScreenRig rig;
        ReclaimConfirmationSheet* sheet = rig.openSheet();
        const QString id = QStringLiteral("lmstudio/mistral-7b");
        QPointer<QWidget> line = sheet->candidateLine(id);
        QVERIFY(line);
        QPointer<QWidget> path = line->findChild<QWidget*>(QStringLiteral("path"));
        QVERIFY(path);
        bool openThroughout = true;
        withContextMenuOpen(path, [&](QMenu* menu) {
            QPointer<QMenu> open = menu;
            for (int i = 1; i <= 20; ++i) {
                rig.sampleTypicalDisk(quint64(i) * 1'000'000);
                openThroughout = openThroughout && open && open->isVisible();
            }
        });
        QVERIFY(openThroughout);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(path);
        QCOMPARE(sheet->candidateLine(id), line.data());
    }

    // Samples that change figures keep what the user holds in the sheet: the list's scroll position, the
    // focus on Cancel and a press on it, which still cancels once.
    void sheetKeepsWhatTheUserHolds() {
        ScreenRig rig;
        ReclaimConfirmationSheet* sheet = rig.openSheet();
        rig.analytics.clear();
        const QStringList ids = selectedIDs(rig.screen);
        QCOMPARE(ids.size(), 4);
        QList<QPointer<QWidget>> lines;
        for (const QString& id : ids)
            lines.append(sheet->candidateLine(id));
        QScrollBar* scroll = sheet->candidateList()->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum());
        const int scrolled = scroll->value();
        QPointer<QAbstractButton> cancel = sheet->cancelButton();
        cancel->setFocus();
        QTest::mousePress(cancel, Qt::LeftButton, {}, cancel->rect().center());
        const QString freedBefore = sheet->freedText();

        for (int i = 1; i <= 20; ++i) {
            rig.sampleTypicalDisk(quint64(i) * 100'000'000);
            QCoreApplication::processEvents();
        }
        QVERIFY(sheet->isVisible());
        QCOMPARE(selectedIDs(rig.screen), ids);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            QVERIFY(lines[i]);
            QCOMPARE(sheet->candidateLine(ids[i]), lines[i].data());
        }
        QVERIFY(sheet->freedText() != freedBefore);
        QCOMPARE(scroll->value(), scrolled);
        QCOMPARE(sheet->focusWidget(), static_cast<QWidget*>(cancel.data()));
        QVERIFY(cancel->isDown());

        QTest::mouseRelease(cancel, Qt::LeftButton, {}, cancel->rect().center());
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(rig.analytics.events(), QStringList{QStringLiteral("reclaim_cancelled")});
    }

    // A candidate whose model leaves the scan while its menu is open: the menu closes, the line goes and
    // the sheet goes on with the others.
    void aCandidateLeavingClosesItsMenu() {
        ScreenRig rig;
        ReclaimConfirmationSheet* sheet = rig.openSheet();
        const QString id = QStringLiteral("lmstudio/mistral-7b");
        QPointer<QWidget> line = sheet->candidateLine(id);
        bool closedWithItsLine = false;
        withContextMenuOpen(line->findChild<QWidget*>(QStringLiteral("path")), [&](QMenu* menu) {
            QPointer<QMenu> open = menu;
            rig.sampleTypicalDisk(0, id);
            spinUntil([&] { return !open || !open->isVisible(); });
            closedWithItsLine = !sheet->candidateLine(id);
        });
        QVERIFY(closedWithItsLine);
        QTRY_VERIFY(!line);
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->candidateLineCount(), 3);
        QCOMPARE(sheet->titleText(), QStringLiteral("Move 3 models to the Trash?"));
    }
};

QTEST_MAIN(ReclaimScreenTest)
#include "tst_ReclaimScreen.moc"
