#include "screens/activity/widgets/ActivityInspector.h"
#include "screens/activity/widgets/ActivityStatusViews.h"
#include "screens/activity/widgets/ActivityTable.h"
#include "screens/activity/widgets/OwnerAttributionContent.h"
#include "screens/kit/widgets/InspectorPieces.h"
#include "ui/widgets/MemoryAmountLabel.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/SharedTexts.h"

#include "ActivityScreenStates.h"

#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QPointer>
#include <QtTest/QtTest>

#include <utility>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace Qt::StringLiterals;

namespace {

const QString llamaID = u"ollama/llama3:8b"_s;
const QString mistralID = u"ollama/mistral:7b"_s;

QList<DetectedModel> twoLoaded(quint64 llamaBytes = 4'000'000'000, quint64 mistralBytes = 3'000'000'000) {
    return {makeModel(llamaID, Runtime::ollama, true, llamaBytes), makeModel(mistralID, Runtime::ollama, true, mistralBytes)};
}

QStringList buttonTitles(const ActivityInspector& inspector) {
    QStringList titles;
    for (const InspectorActionButton* button : inspector.actionButtons())
        titles.append(button->text());
    return titles;
}

bool allButtonsEnabled(const ActivityInspector& inspector, bool enabled) {
    for (const InspectorActionButton* button : inspector.actionButtons()) {
        if (button->isEnabled() != enabled)
            return false;
    }
    return !inspector.actionButtons().isEmpty();
}

bool showsText(const ActivityInspector& inspector, const QString& text) {
    if (!inspector.modelView())
        return false;
    for (const QLabel* label : inspector.modelView()->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(inspector.modelView()))
            return true;
    }
    return false;
}

// A click on the row of `id`, at its very left: the click area is the whole row, its margins included.
void clickRow(ActivityModelTable& table, const QString& id) {
    const int index = table.indexOf(id);
    QVERIFY(index >= 0);
    const QRect row = table.rowRect(index);
    QTest::mouseClick(table.list()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 1, row.center().y()));
}

// The cells of the row of `id` as the table draws them.
ActivityTableCells cellsOf(const ActivityModelTable& table, const QString& id) {
    const int index = table.indexOf(id);
    return index >= 0 ? table.cells(index) : ActivityTableCells{};
}

// The fully described llama, holding `bytes`, beside a loaded mistral: a sample of these changes figures
// only, as a real sample does while nothing is loaded or unloaded.
QList<DetectedModel> llamaHolding(quint64 bytes) {
    DetectedModel llama = loadedLlamaModel();
    llama.loadedSizeBytes = bytes;
    return {llama, makeModel(mistralID, Runtime::ollama, true, 3'000'000'000)};
}

QString valueOfRow(const ActivityInspector& inspector, const QString& label) {
    for (const InspectorValueRow* row : inspector.modelView()->findChildren<InspectorValueRow*>()) {
        if (row->label() == label && row->isVisibleTo(inspector.modelView()))
            return row->value();
    }
    return {};
}

QScrollBar* inspectorScrollBar(const ActivityInspector& inspector) {
    return inspector.findChild<QScrollArea*>()->verticalScrollBar();
}

// A menu popped up over `widget` and owned by it, as a context menu is.
QMenu* popUpMenuOver(QWidget* widget) {
    auto* menu = new QMenu(widget);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(u"Copy"_s);
    menu->popup(widget->mapToGlobal(QPoint(2, 2)));
    return menu;
}

} // namespace

class ActivityScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void beforeAndAfterTheFirstSample() {
        ActivityScreenRig rig;
        ActivityScreen& screen = *rig.screen;
        QCOMPARE(screen.tableAreaFace(), u"scanning"_s);
        QCOMPARE(screen.subtitleOverride(), u"No models loaded right now"_s);
        QVERIFY(screen.inspector()->showsEmptyState());
        QVERIFY(screen.strip()->memoryLabel()->showsProgress());
        QVERIFY(screen.strip()->gpuShowsProgress());
        QCOMPARE(screen.strip()->thermalText(), u"Normal"_s);
        QCOMPARE(screen.footer()->visibleTexts().first(), u"Waiting for first sample"_s);

        rig.sample({});
        QCOMPARE(screen.tableAreaFace(), u"empty"_s);
        QCOMPARE(screen.strip()->memoryLabel()->displayedText(), u"0"_s);
        QCOMPARE(screen.strip()->gpuText(), u"\u2014"_s);
        QCOMPARE(screen.footer()->visibleTexts().first(), u"Updated just now"_s);
    }

    void pauseControlFlipsTheSharedFlagOnly() {
        ActivityScreenRig rig;
        ActivityScreen& screen = *rig.screen;
        rig.sample(twoLoaded());
        QCOMPARE(screen.subtitleOverride(), u"2 models are loaded right now"_s);
        QSignalSpy subtitleChanges(&screen, &ScreenContent::subtitleOverrideChanged);
        PauseSamplingButton* pause = screen.pauseButton();
        QCOMPARE(static_cast<QWidget*>(pause), screen.headerAccessory());
        QCOMPARE(pause->toolTip(), u"Pause live sampling"_s);

        pause->click();
        QVERIFY(rig.live.activity.isPaused());
        QTRY_COMPARE(screen.subtitleOverride(), u"Paused"_s);
        QCOMPARE(subtitleChanges.count(), 1);
        QVERIFY(pause->showsPaused());
        QCOMPARE(pause->symbol(), u"play.fill"_s);
        QCOMPARE(pause->toolTip(), u"Resume live sampling"_s);
        QCOMPARE(screen.footer()->visibleTexts().first(), pausedFooterText);
        QVERIFY(rig.analytics.events().isEmpty());

        // The tray's toggle flips the same flag; the control follows.
        rig.live.activity.setPaused(false);
        QTRY_COMPARE(screen.subtitleOverride(), u"2 models are loaded right now"_s);
        QCOMPARE(pause->text(), u"Pause"_s);
    }

    void selectionIsKeptAcrossSamplesByID() {
        ActivityScreenRig rig;
        ActivityScreen& screen = *rig.screen;
        ActivityModelTable& table = *screen.table();
        rig.sample(twoLoaded());
        QCOMPARE(table.rowIDs(), (QStringList{llamaID, mistralID}));
        QCOMPARE(table.rowsMeasured(), 2);

        clickRow(table, mistralID);
        QCOMPARE(screen.selection(), mistralID);
        QCOMPARE(table.selection(), mistralID);
        QCOMPARE(screen.inspector()->inputs().row->id, mistralID);

        // A sample that reorders the rows keeps the selection; only the row whose figure changed is
        // measured again.
        rig.live.clock.advanceSeconds(10);
        rig.sample(twoLoaded(4'000'000'000, 4'500'000'000));
        QCOMPARE(table.rowIDs(), (QStringList{mistralID, llamaID}));
        QCOMPARE(table.rowsMeasured(), 3);
        QCOMPARE(cellsOf(table, mistralID).memory, u"4.19 GB"_s);
        QCOMPARE(table.shownCells(0).last(), (std::pair{u"4.19 GB"_s, u"4.19 GB"_s}));
        QCOMPARE(table.selection(), mistralID);
        QCOMPARE(screen.inspector()->inputs().samples.size(), 2);

        // Clicking the selected row keeps it selected.
        clickRow(table, mistralID);
        QCOMPARE(screen.selection(), mistralID);

        // The model leaves: no row in the inspector, but the selection stays and finds it again.
        rig.live.clock.advanceSeconds(10);
        rig.sample({makeModel(llamaID)});
        QCOMPARE(screen.selection(), mistralID);
        QVERIFY(screen.inspector()->showsEmptyState());
        QCOMPARE(table.indexOf(mistralID), -1);
        rig.live.clock.advanceSeconds(10);
        rig.sample(twoLoaded());
        QCOMPARE(screen.inspector()->inputs().row->id, mistralID);
        QCOMPARE(table.selection(), mistralID);
    }

    // The arrow keys (and Home, End) move the selection as clicks would, the inspector following; a
    // click gives the table the keyboard, and its focus ring shows once keys are used.
    void arrowKeysMoveTheSelection() {
        ActivityScreenRig rig;
        ActivityScreen& screen = *rig.screen;
        const QString phiID = u"ollama/phi3:mini"_s;
        QList<DetectedModel> models = twoLoaded();
        models.append(makeModel(phiID));
        rig.sample(models);
        screen.show();
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        ActivityModelTable& table = *screen.table();
        QWidget* keys = table.list();
        const QStringList ids = table.rowIDs();
        QCOMPARE(ids.size(), 3);

        table.setFocus(Qt::TabFocusReason);
        QVERIFY(table.hasFocus());
        QTest::keyClick(keys, Qt::Key_Down);
        QCOMPARE(screen.selection(), ids[0]);
        QCOMPARE(screen.inspector()->inputs().row->id, ids[0]);
        QVERIFY(table.showsFocusMark());
        QCOMPARE(table.focusRowID(), ids[0]);
        QTest::keyClick(keys, Qt::Key_Down);
        QCOMPARE(screen.selection(), ids[1]);
        QCOMPARE(screen.inspector()->inputs().row->id, ids[1]);
        QCOMPARE(table.focusRowID(), ids[1]);
        QTest::keyClick(keys, Qt::Key_End);
        QCOMPARE(screen.selection(), ids[2]);
        QTest::keyClick(keys, Qt::Key_Down);
        QCOMPARE(screen.selection(), ids[2]);
        QTest::keyClick(keys, Qt::Key_Up);
        QCOMPARE(screen.selection(), ids[1]);
        QTest::keyClick(keys, Qt::Key_Home);
        QCOMPARE(screen.selection(), ids[0]);
        QCOMPARE(screen.inspector()->inputs().row->id, ids[0]);

        // A click takes the ring away and leaves the keyboard on the table.
        screen.setFocus();
        clickRow(table, ids[2]);
        QVERIFY(table.hasFocus());
        QCOMPARE(screen.selection(), ids[2]);
        QVERIFY(!table.showsFocusMark());
        QTest::keyClick(keys, Qt::Key_Up);
        QCOMPARE(screen.selection(), ids[1]);
        QVERIFY(table.showsFocusMark());
        QCOMPARE(table.focusRowID(), ids[1]);
    }

    // A click can land between a sample and the redraw it asks for: the clicked row's model may be gone
    // already. The click selects what it was on; the redraw comes after.
    void aClickBeforeTheRedrawOfASample() {
        ActivityScreenRig rig;
        ActivityScreen& screen = *rig.screen;
        rig.sample(twoLoaded());
        bool armed = true;
        QObject::connect(&rig.live.activity, &ActivityModel::snapshotChanged, &screen, [&] {
            if (std::exchange(armed, false))
                clickRow(*screen.table(), mistralID);
        });
        rig.live.clock.advanceSeconds(10);
        rig.sample({makeModel(llamaID)});
        QVERIFY(!armed);
        QCOMPARE(screen.selection(), mistralID);
        QTRY_COMPARE(screen.table()->indexOf(mistralID), -1);
        QVERIFY(screen.inspector()->showsEmptyState());
        QCOMPARE(screen.table()->rowIDs(), QStringList{llamaID});
    }

    void unloadedRowsAreDimmedAndShowNoFigure() {
        ActivityScreenRig rig;
        DetectedModel resting = makeModel(mistralID, Runtime::ollama, false);
        resting.quantization = u"Q4_0"_s;
        DetectedModel unmeasured = makeModel(llamaID, Runtime::lmStudio, true, std::nullopt);
        rig.sample({resting, unmeasured});
        const ActivityModelTable& table = *rig.screen->table();
        const ActivityTableCells dim = cellsOf(table, mistralID);
        QCOMPARE(dim.contentOpacity, 0.78);
        QCOMPARE(dim.memory, u"\u2014"_s);
        QVERIFY(!dim.isMeasuringMemory);
        QCOMPARE(dim.quantization, u"Q4_0"_s);
        const ActivityTableCells busy = cellsOf(table, llamaID);
        QCOMPARE(busy.contentOpacity, 1.0);
        QVERIFY(busy.isMeasuringMemory);
        QCOMPARE(busy.runtime, u"LM Studio"_s);
        QCOMPARE(busy.quantization, std::nullopt);
        QCOMPARE(table.rowIDs().first(), llamaID);
        QVERIFY(rig.screen->strip()->memoryLabel()->showsProgress());
    }

    // Many thousand models cost their rows, not a set of widgets each: the table holds no widget per
    // row, a sample that changes one model measures that one alone, and the row in view follows it.
    void aLongListIsDrawnNotBuilt() {
        ActivityScreenRig rig;
        rig.screen->resize(1100, 720);
        rig.screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.screen.get()));
        ActivityModelTable& table = *rig.screen->table();
        const int widgetsBefore = int(table.findChildren<QWidget*>().size());
        QList<DetectedModel> models;
        for (int i = 0; i < 5000; ++i)
            models.append(makeModel(u"gguf/model-%1"_s.arg(i, 5, 10, QLatin1Char('0')), Runtime::llamaCpp, false));
        models.append(makeModel(llamaID, Runtime::ollama, true, 4'000'000'000));
        rig.sample(models);
        QCOMPARE(table.rowIDs().size(), 5001);
        QCOMPARE(table.rowsMeasured(), 5001);
        QCOMPARE(int(table.findChildren<QWidget*>().size()), widgetsBefore);
        QVERIFY(table.list()->verticalScrollBar()->maximum() > 100 * table.rowRect(0).height());

        models.last().loadedSizeBytes = 4'500'000'000;
        rig.live.clock.advanceSeconds(10);
        rig.sample(models);
        QCOMPARE(table.rowsMeasured(), 5002);
        QCOMPARE(table.shownCells(0).last().first, u"4.19 GB"_s);

        // The last row is reached from the keyboard, and is where it says it is.
        table.setFocus(Qt::TabFocusReason);
        QTest::keyClick(table.list(), Qt::Key_End);
        QCOMPARE(rig.screen->selection(), table.rowIDs().last());
        const QRect last = table.rowRect(5000);
        QVERIFY(table.list()->viewport()->rect().contains(last));
    }

    // Closed to the tray, the table lets go of its rows and of what it measured of them, which a home of
    // many thousand models would otherwise keep behind the closed window. Opened again, the rows are back
    // before the window is drawn, with the selection, the inspector and the place scrolled to.
    void closingTheWindowLetsGoOfTheRows() {
        ActivityScreenRig rig;
        rig.screen->resize(1100, 720);
        rig.screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.screen.get()));
        ActivityModelTable& table = *rig.screen->table();
        QList<DetectedModel> models;
        for (int i = 0; i < 3000; ++i)
            models.append(makeModel(u"gguf/model-%1"_s.arg(i, 4, 10, QLatin1Char('0')), Runtime::llamaCpp, false));
        rig.sample(models);
        QCOMPARE(table.rowIDs().size(), 3000);
        QScrollBar* scroll = table.list()->verticalScrollBar();
        scroll->setValue(scroll->maximum() / 2);
        const int scrolled = scroll->value();
        QVERIFY(scrolled > 0);
        const QString picked = table.rowIDs().at(1500);
        rig.screen->clickRow(picked);
        const QString title = rig.screen->inspector()->titleLabel()->text();
        QVERIFY(!title.isEmpty());
        const qsizetype measured = table.rowsMeasured();

        rig.screen->hide();
        QVERIFY(table.rowIDs().isEmpty());
        rig.live.clock.advanceSeconds(10);
        rig.apply(models);
        QVERIFY(table.rowIDs().isEmpty());

        rig.screen->show();
        QCOMPARE(table.rowIDs().size(), 3000);
        QCOMPARE(table.rowsMeasured(), measured + 3000);
        QCOMPARE(scroll->value(), scrolled);
        QCOMPARE(table.selection(), std::optional(picked));
        QCOMPARE(rig.screen->selection(), std::optional(picked));
        QCOMPARE(rig.screen->inspector()->titleLabel()->text(), title);
    }

    // Hidden after it was on screen (the window closed to the tray), the screen refreshes nothing through
    // the samples in between, its table holds no rows, and it is up to date once shown again. One never
    // shown follows every sample.
    void aHiddenScreenCatchesUpWhenShown() {
        ActivityScreenRig rig;
        ActivityScreen& screen = *rig.screen;
        rig.apply(twoLoaded());
        QTRY_COMPARE(screen.table()->rowIDs(), (QStringList{llamaID, mistralID}));
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.hide();
        rig.live.clock.advanceSeconds(10);
        rig.apply({makeModel(llamaID)});
        QVERIFY(screen.table()->rowIDs().isEmpty());
        QCOMPARE(screen.subtitleOverride(), u"2 models are loaded right now"_s);
        screen.show();
        QTRY_COMPARE(screen.table()->rowIDs(), QStringList{llamaID});
        QCOMPARE(screen.subtitleOverride(), u"One model is loaded right now"_s);
    }

    void workingFlagGuardsTheButtons() {
        ActivityScreenRig rig;
        rig.actions.holdUnloads = true;
        rig.sample(twoLoaded());
        rig.screen->clickRow(llamaID);
        ActivityInspector& inspector = *rig.screen->inspector();
        QCOMPARE(buttonTitles(inspector),
                 (QStringList{u"Unload model from memory"_s, u"Reveal model in file manager"_s, u"Quit App"_s}));

        inspector.actionButtons().first()->click();
        QVERIFY(inspector.actionState().isWorking());
        QVERIFY(allButtonsEnabled(inspector, false));
        // A second press while the first runs is ignored.
        inspector.runAction(InspectorAction::unload);
        QCOMPARE(rig.actions.unloadedNames.size(), 1);

        QVERIFY(rig.actions.finishOldestUnload());
        QTRY_VERIFY(!inspector.actionState().isWorking());
        QVERIFY(allButtonsEnabled(inspector, true));
        QVERIFY(showsText(inspector, u"Unloaded"_s));
        QCOMPARE(rig.analytics.events(), QStringList{u"model_action action=unload result=ok"_s});
    }

    void outcomeStaysWithItsModel() {
        ActivityScreenRig rig;
        rig.actions.holdUnloads = true;
        rig.actions.unloadOutcome = ActionOutcome::failed(u"Ollama didn't confirm the unload."_s);
        rig.sample(twoLoaded());
        rig.screen->clickRow(llamaID);
        ActivityInspector& inspector = *rig.screen->inspector();
        inspector.runAction(InspectorAction::unload);

        // The user moves on while the unload runs: the buttons are free again for the other model.
        rig.screen->clickRow(mistralID);
        QVERIFY(allButtonsEnabled(inspector, true));
        QVERIFY(rig.actions.finishOldestUnload());
        QTRY_COMPARE(rig.analytics.events().size(), 1);
        QCOMPARE(inspector.actionState().lastOutcome(), std::nullopt);
        QVERIFY(!showsText(inspector, u"Ollama didn't confirm the unload."_s));
        QCOMPARE(inspector.inputs().row->id, mistralID);
    }

    void guardCardAndAdviceFollowTheAssessment() {
        ActivityScreenRig rig;
        rig.sample(twoLoaded());
        rig.screen->clickRow(llamaID);
        rig.live.prefs.setMemoryGuardEnabled(true);
        rig.guardScript->next = makeAssessment(MemoryGuardState::warning, llamaID);
        rig.memoryGuard.ingest(rig.live.activity.snapshot(), rig.live.clock.now());
        QTRY_VERIFY(showsText(*rig.screen->inspector(), u"Memory guard: Warning"_s));
        QVERIFY(showsText(*rig.screen->inspector(), *rig.guardScript->next.actionAdvice(llamaID)));
        rig.screen->clickRow(mistralID);
        QVERIFY(!showsText(*rig.screen->inspector(), u"Memory guard: Warning"_s));
    }

    void supportRequestGoesThroughTheMailLink() {
        ActivityScreenRig rig;
        DetectedModel guessed = makeModel(u"gguf/tiny"_s, Runtime::llamaCpp, false);
        guessed.ownerGuess = OwnerGuess{OwnerGuess::Source::appSupportFolder, u"com.example.writer"_s, u"Writer"_s};
        rig.sample({guessed});
        rig.screen->clickRow(guessed.id);
        auto* owner = rig.screen->inspector()->modelView()->findChild<OwnerAttributionContent*>();
        QVERIFY(owner);
        QVERIFY(owner->supportButton());
        QCOMPARE(owner->supportButton()->text(), u"Ask us to support Writer\u2026"_s);
        owner->supportButton()->click();
        QCOMPARE(rig.urls.opened.size(), 1);
        QCOMPARE(rig.urls.opened.first().scheme(), u"mailto"_s);
        const QUrlQuery query(rig.urls.opened.first());
        QVERIFY(query.queryItemValue(u"body"_s, QUrl::FullyDecoded).contains(u"\nApp ID: com.example.writer\n"_s));
        QVERIFY(rig.analytics.events().isEmpty());
    }

    // A sample that changes figures only changes texts: the view, its buttons and what the user holds in
    // it (selected text, the scroll position, focus, a pressed button) stay, and the press still clicks.
    void whatTheUserHoldsSurvivesFigureSamples() {
        ActivityScreenRig rig;
        rig.screen->resize(940, 420);
        rig.screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.screen.get()));
        const QString llamaID = loadedLlamaModel().id;
        for (int i = 0; i < 3; ++i) {
            rig.live.clock.advanceSeconds(10);
            rig.sample(llamaHolding(5'000'000'000));
        }
        rig.screen->clickRow(llamaID);
        ActivityInspector& inspector = *rig.screen->inspector();
        QApplication::processEvents();

        QPointer<QWidget> view = inspector.modelView();
        QPointer<InspectorTitle> title = inspector.titleLabel();
        QList<QPointer<InspectorActionButton>> buttons;
        for (InspectorActionButton* button : inspector.actionButtons())
            buttons.append(button);
        QCOMPARE(buttons.size(), 3);
        title->setSelection(0, 6);
        QCOMPARE(title->selectedText(), u"llama3"_s);
        QScrollBar* scroll = inspectorScrollBar(inspector);
        QVERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum());
        const int scrolled = scroll->value();
        QPointer<InspectorActionButton> unload = buttons.first();
        unload->setFocus();
        QTest::mousePress(unload, Qt::LeftButton, {}, unload->rect().center());
        QVERIFY(unload->isDown());

        quint64 bytes = 5'000'000'000;
        for (int i = 0; i < 20; ++i) {
            bytes += 40'000'000;
            rig.live.clock.advanceSeconds(10);
            rig.sample(llamaHolding(bytes));
            QApplication::processEvents();
        }
        QCOMPARE(valueOfRow(inspector, u"Total"_s), formatMemoryBytes(bytes));
        QVERIFY(view);
        QCOMPARE(inspector.modelView(), view.data());
        QVERIFY(title);
        for (const QPointer<InspectorActionButton>& button : buttons)
            QVERIFY(button);
        QCOMPARE(title->selectedText(), u"llama3"_s);
        QCOMPARE(scroll->value(), scrolled);
        QCOMPARE(inspector.window()->focusWidget(), static_cast<QWidget*>(unload.data()));
        QVERIFY(unload->isDown());

        QTest::mouseRelease(unload, Qt::LeftButton, {}, unload->rect().center());
        QCOMPARE(rig.actions.unloadedNames.size(), 1);
    }

    // The model the user was holding leaves the list: the menu open on its name closes, the pane shows
    // its empty state, and the press that was under way runs nothing.
    void theHeldModelLeavingClosesCleanly() {
        ActivityScreenRig rig;
        rig.screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.screen.get()));
        const QString llamaID = loadedLlamaModel().id;
        rig.sample(llamaHolding(5'000'000'000));
        rig.screen->clickRow(llamaID);
        ActivityInspector& inspector = *rig.screen->inspector();
        QApplication::processEvents();
        QPointer<InspectorActionButton> unload = inspector.actionButtons().first();
        QTest::mousePress(unload, Qt::LeftButton, {}, unload->rect().center());
        QPointer<QMenu> menu = popUpMenuOver(inspector.titleLabel());
        QVERIFY(menu->isVisible());

        rig.live.clock.advanceSeconds(10);
        rig.sample({makeModel(mistralID, Runtime::ollama, true, 3'000'000'000)});
        QVERIFY(inspector.showsEmptyState());
        QTRY_VERIFY(!menu || !menu->isVisible());
        QVERIFY(!QApplication::activePopupWidget());
        if (unload)
            QTest::mouseRelease(unload, Qt::LeftButton, {}, unload->rect().center());
        QApplication::processEvents();
        QVERIFY(rig.actions.unloadedNames.isEmpty());
    }

    // In the dark scheme the inspector's scroll bar is drawn in the dark colours too, not as a light bar.
    void inspectorScrollBarFollowsTheScheme() {
        ActivityScreenRig rig;
        setColorScheme(rig.screen.get(), ColorScheme::dark);
        rig.screen->resize(940, 420);
        rig.screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.screen.get()));
        rig.sample(llamaHolding(5'000'000'000));
        rig.screen->clickRow(loadedLlamaModel().id);
        QApplication::processEvents();
        QScrollBar* bar = inspectorScrollBar(*rig.screen->inspector());
        QTRY_VERIFY(bar->isVisible());
        const QImage image = bar->grab().toImage();
        const Palette& dark = Palette::dark();
        int light = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) > qGray(dark.text3.rgb()) + 10)
                    ++light;
            }
        }
        QVERIFY2(light == 0, qPrintable(QStringLiteral("%1 light pixels").arg(light)));
        // The track is clear: under the handle only the pane's own colour shows.
        ActivityInspector* inspector = rig.screen->inspector();
        const QColor track = inspector->grab().toImage().pixelColor(
            bar->mapTo(inspector, QPoint(bar->width() / 2, bar->height() - 3)));
        QVERIFY2(track == dark.window, qPrintable(track.name()));
    }

    // A name too long for the pane wraps inside its 320 points, as the Models inspector's does, and
    // everything under it stays inside the pane.
    void aLongNameStaysInsideThePane_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("hyphens to break at")
            << u"mlx-community/Meta-Llama-3.1-70B-Instruct-abliterated-uncensored-longcontext-experimental-"
               u"v2.5-4bit-mlx-community-conversion-final"_s;
        // A file name gives the line nowhere to break between words.
        QTest::newRow("nowhere to break")
            << u"Meta_Llama_3_1_70B_Instruct_abliterated_uncensored_longcontext_experimental_v2_5_Q4_K_M.gguf"_s;
    }
    void aLongNameStaysInsideThePane() {
        QFETCH(QString, name);
        ActivityScreenRig rig;
        rig.screen->resize(1100, 720);
        rig.screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.screen.get()));
        DetectedModel model = loadedLlamaModel();
        model.id = u"mlx/long"_s;
        model.runtime = Runtime::mlx;
        model.name = name;
        rig.sample({model});
        rig.sample({model});
        rig.screen->clickRow(model.id);
        QApplication::processEvents();
        ActivityInspector& inspector = *rig.screen->inspector();
        QCOMPARE(inspector.width(), InspectorPane::paneWidth);
        QCOMPARE(inspector.titleLabel()->name(), model.name);
        QCOMPARE(inspector.titleLabel()->toolTip(), model.name);
        QVERIFY(inspector.titleLabel()->height() > 2 * inspector.titleLabel()->fontMetrics().height());
        // Every line of the name fits the label's width: none runs past its edge to be cut off.
        InspectorTitle* title = inspector.titleLabel();
        const QRect lines = title->fontMetrics().boundingRect(QRect(0, 0, title->width(), 10'000),
                                                              Qt::TextWordWrap, title->text());
        QVERIFY2(lines.width() <= title->width(), qPrintable(QStringLiteral("%1 > %2").arg(lines.width()).arg(title->width())));
        // What is copied is the name as it is, whatever breaks its lines.
        title->setSelection(0, int(title->text().size()));
        QTest::keyClick(title, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), model.name);
        QWidget* view = inspector.modelView();
        for (QWidget* child : view->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(view))
                continue;
            const QRect placed(child->mapTo(&inspector, QPoint(0, 0)), child->size());
            QVERIFY2(placed.right() < inspector.width(),
                     qPrintable(QStringLiteral("%1 ends at %2").arg(QString::fromLatin1(child->metaObject()->className()))
                                    .arg(placed.right())));
        }
    }

    void screenshots() {
        const QString folder = QStringLiteral(TARNWELL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        const std::pair<ActivityScreenState, const char*> states[] = {
            {ActivityScreenState::nothingLoaded, "activity-nothing-loaded.png"},
            {ActivityScreenState::oneLoadedWithInspector, "activity-one-loaded-inspector.png"},
            {ActivityScreenState::paused, "activity-paused.png"},
        };
        for (const auto& [state, file] : states) {
            std::unique_ptr<ActivityScreenRig> rig = makeActivityScreenState(state);
            const QImage image = renderWithHeader(*rig->screen);
            QVERIFY(!image.isNull());
            QVERIFY(image.save(folder + QLatin1Char('/') + QLatin1String(file)));
        }
        // The whole inspector of a loaded model, down to its files on disk.
        std::unique_ptr<ActivityScreenRig> rig = makeActivityScreenState(ActivityScreenState::oneLoadedWithInspector);
        QVERIFY(renderWithHeader(*rig->screen, 1240).save(folder + QStringLiteral("/activity-inspector-whole.png")));
    }
};

QTEST_MAIN(ActivityScreenTest)
#include "tst_ActivityScreen.moc"
