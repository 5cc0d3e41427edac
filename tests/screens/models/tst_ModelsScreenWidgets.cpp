#include "screens/models/ModelsInspectorState.h"
#include "screens/models/ModelsScreenController.h"
#include "screens/models/widgets/ModelsInspector.h"
#include "screens/models/widgets/ModelsScreen.h"
#include "screens/models/widgets/ModelsTable.h"
#include "screens/models/widgets/RecentlyRemovedSection.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/ScanningIndicator.h"

#include "FakeClock.h"
#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"
#include "RecordingUrlOpener.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

DetectedModel model(const QString& id, const QString& name, quint64 size, bool loaded = false) {
    DetectedModel detected = makeModel(id, Runtime::ollama, loaded);
    detected.name = name;
    detected.diskSize = size;
    detected.diskPath = QStringLiteral("/home/user/.ollama/models/") + name;
    detected.quantization = QStringLiteral("Q4_K_M");
    detected.parameterCount = 8'030'261'248;
    detected.contextLength = 131'072;
    return detected;
}

// A home with copies of llama3, a model unloaded a moment ago and one removed from disk.
QList<DetectedModel> home(bool firstPass) {
    DetectedModel guessed = model(QStringLiteral("gguf/whisper"), QStringLiteral("whisper-large-v3"), 3'100'000'000);
    guessed.runtime = Runtime::llamaCpp;
    guessed.format = ModelFormat::ggml;
    guessed.quantization.reset();
    guessed.parameterCount = 1'550'000'000;
    guessed.ownerGuess = OwnerGuess{OwnerGuess::Source::appSupportFolder, QStringLiteral("com.example.Scribe"),
                                    QStringLiteral("Scribe")};
    DetectedModel copy = model(QStringLiteral("lmstudio/llama3"), QStringLiteral("library/llama3:8b"), 4'920'000'000);
    copy.runtime = Runtime::lmStudio;
    copy.ownerBundleID = QStringLiteral("ai.lmstudio");
    DetectedModel qwen = model(QStringLiteral("ollama/qwen"), QStringLiteral("qwen2.5:14b"), 9'000'000'000, firstPass);
    qwen.lastUsed = QDateTime(QDate(2026, 3, 2), QTime(11, 0), Qt::LocalTime);
    QList<DetectedModel> models{model(QStringLiteral("ollama/llama3"), QStringLiteral("llama3:latest"), 4'920'000'000, true),
                                copy, qwen, guessed};
    if (firstPass)
        models.append(model(QStringLiteral("ollama/phi3"), QStringLiteral("phi3:mini"), 2'200'000'000));
    return models;
}

struct ScreenRig {
    ScreenRig() {
        screen.resize(1280, 640);
        // As the application marks its windows.
        setColorScheme(&screen, ColorScheme::light);
    }

    void sample(const QList<DetectedModel>& models) {
        QFuture<void> done = live.activity.sampleOnce();
        EngineSnapshot snapshot = makeSnapshot(models, live.clock.now());
        DetectedApp lmStudio;
        lmStudio.id = QStringLiteral("ai.lmstudio");
        lmStudio.bundleID = QStringLiteral("ai.lmstudio");
        lmStudio.name = QStringLiteral("LM Studio");
        snapshot.apps = {lmStudio};
        live.source.deliver(snapshot);
        spinUntil([&] { return done.isFinished(); });
    }

    LiveStateRig live;
    RecordingAnalytics analytics;
    RecordingUrlOpener urls;
    ModelsScreen screen{live.activity, NoopModelActionService::shared(), analytics.tracking(), live.clock, urls};
};

} // namespace

class ModelsScreenWidgetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void screenShowsScanningThenTheTable() {
        ScreenRig rig;
        rig.screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.screen));
        QVERIFY(qobject_cast<ScanningIndicator*>(rig.screen.shownTableArea()));
        QCOMPARE(rig.screen.subtitleOverride(), QStringLiteral("Scanning for models\u2026"));
        QVERIFY(!rig.screen.inspector()->showsDetail());
        QVERIFY(!rig.screen.recentlyRemovedSection()->isVisible());
        QVERIFY(!rig.screen.table()->isTagTimelineRunning());

        QSignalSpy subtitle(&rig.screen, &ScreenContent::subtitleOverrideChanged);
        rig.sample(home(true));
        rig.live.clock.advanceSeconds(40);
        rig.sample(home(false));
        QVERIFY(subtitle.count() >= 1);
        QCOMPARE(rig.screen.subtitleOverride(), QStringLiteral("4 models \u00b7 1 loaded"));
        QCOMPARE(rig.screen.shownTableArea(), rig.screen.table());
        QCOMPARE(rig.screen.table()->rows().size(), 4);
        // qwen closed 0 s ago: its tag shows and the tags' timer runs; phi3 vanished from disk.
        QVERIFY(rig.screen.table()->isTagTimelineRunning());
        QVERIFY(rig.screen.recentlyRemovedSection()->isVisible());
        QCOMPARE(rig.screen.recentlyRemovedSection()->models().size(), 1);
        QVERIFY(rig.screen.recentlyRemovedSection()->isTimelineRunning());
        QVERIFY(rig.screen.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/models-screen-all.png")));

        // A click on the first row selects it through the screen, and the inspector shows it.
        QAbstractScrollArea* list = rig.screen.table()->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rig.screen.table()->rowRect(0).center());
        const QString first = rig.screen.table()->rows().first().id;
        QCOMPARE(rig.screen.controller().selection(), first);
        QVERIFY(rig.screen.inspector()->showsDetail());
        QCOMPARE(rig.analytics.events(), QStringList{QStringLiteral("model_row_expanded")});
        // Clicking it again keeps it selected and reports nothing.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rig.screen.table()->rowRect(0).center());
        QCOMPARE(rig.analytics.events().size(), 1);
        // Below the last row: nothing.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(200, list->viewport()->height() - 2));
        QCOMPARE(rig.screen.controller().selection(), first);

        // The Duplicates chip: the two llama3 copies, the selection kept.
        rig.screen.filterChip(ModelFilter::duplicates)->click();
        QVERIFY(rig.screen.filterChip(ModelFilter::duplicates)->isChecked());
        QVERIFY(!rig.screen.filterChip(ModelFilter::all)->isChecked());
        QCOMPARE(rig.screen.table()->rows().size(), 2);
        // The current chip again changes nothing and stays on.
        rig.screen.filterChip(ModelFilter::duplicates)->click();
        QVERIFY(rig.screen.filterChip(ModelFilter::duplicates)->isChecked());
        QCOMPARE(rig.analytics.events().count(QStringLiteral("model_filtered filter=duplicates")), 1);

        // The Loaded now chip hides nothing loaded but llama3; "Not observed" keeps three.
        rig.screen.filterChip(ModelFilter::neverRun)->click();
        QCOMPARE(rig.screen.table()->rows().size(), 3);
        rig.screen.filterChip(ModelFilter::duplicates)->click();

        // The sort menu: picking "App" puts the LM Studio copy first.
        QMenu* menu = rig.screen.sortButton()->menu();
        QAction* byApp = nullptr;
        for (QAction* item : menu->actions()) {
            if (item->text() == QStringLiteral("App"))
                byApp = item;
        }
        QVERIFY(byApp);
        byApp->trigger();
        QCOMPARE(rig.screen.sortButton()->text(), QStringLiteral("Sort: App"));
        QCOMPARE(rig.screen.table()->rows().first().id, QStringLiteral("lmstudio/llama3"));
        QCOMPARE(rig.analytics.events().last(), QStringLiteral("model_sorted column=app"));

        // Select the copy and reveal it: the no-op service answers, reported as unsupported.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rig.screen.table()->rowRect(0).center());
        QVERIFY(rig.screen.inspector()->shownTexts().contains(QStringLiteral("library/llama3:8b")));
        QVERIFY(rig.screen.inspector()->shownTexts().contains(QStringLiteral("Likely LM Studio")));
        rig.screen.inspector()->pressReveal();
        QTRY_VERIFY(rig.screen.inspector()->state().lastOutcome().has_value());
        QTRY_VERIFY(rig.screen.inspector()->shownTexts().contains(NoopModelActionService::notAvailable));

        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/models-screen.png");
        QVERIFY(rig.screen.grab().save(path));
        setColorScheme(&rig.screen, ColorScheme::dark);
        QTest::qWait(0);
        QVERIFY(rig.screen.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/models-screen-dark.png")));
    }

    // The arrow keys move the selection through the screen, as clicks would, and the inspector follows.
    // Closed to the tray, the screen lets go of its rows, in the table and in the controller, and puts
    // none in order through the samples in between. Opened again, the rows are back before the window
    // is drawn, under the filter and with the selection and the place scrolled to.
    void closingTheWindowLetsGoOfTheRows() {
        ScreenRig rig;
        rig.screen.resize(1100, 720);
        rig.screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.screen));
        QList<DetectedModel> models;
        for (int i = 0; i < 600; ++i)
            models.append(model(QStringLiteral("gguf/m%1").arg(i, 4, 10, QLatin1Char('0')),
                                QStringLiteral("m%1").arg(i), quint64(i + 1) * 1'000'000));
        rig.sample(models);
        ModelsTable& table = *rig.screen.table();
        QCOMPARE(table.rows().size(), 600);
        QScrollBar* scroll = table.list()->verticalScrollBar();
        scroll->setValue(scroll->maximum() / 2);
        const int scrolled = scroll->value();
        QVERIFY(scrolled > 0);
        const QString picked = table.rows().at(300).id;
        rig.screen.controller().selectRow(picked);

        rig.screen.hide();
        QVERIFY(table.rows().isEmpty());
        QVERIFY(rig.screen.controller().presentation().rows.isEmpty());
        QSignalSpy content(&rig.screen.controller(), &ModelsScreenController::contentChanged);
        rig.live.clock.advanceSeconds(10);
        rig.sample(models);
        QVERIFY(content.isEmpty());

        rig.screen.show();
        QCOMPARE(table.rows().size(), 600);
        QCOMPARE(rig.screen.shownTableArea(), rig.screen.table());
        QCOMPARE(scroll->value(), scrolled);
        QCOMPARE(table.selection(), std::optional(picked));
        QVERIFY(rig.screen.inspector()->showsDetail());
    }

    void arrowKeysMoveTheSelection() {
        ScreenRig rig;
        rig.screen.show();
        rig.screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.screen));
        rig.sample(home(true));
        ModelsTable& table = *rig.screen.table();
        const QList<ModelRow> rows = table.rows();
        QVERIFY(rows.size() >= 3);
        QAbstractScrollArea* list = table.list();
        list->setFocus(Qt::TabFocusReason);
        QVERIFY(!table.showsFocusMark());
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(rig.screen.controller().selection(), rows[0].id);
        QVERIFY(rig.screen.inspector()->showsDetail());
        QVERIFY(table.showsFocusMark());
        QCOMPARE(table.focusRowID(), rows[0].id);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(rig.screen.controller().selection(), rows[1].id);
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(rig.screen.controller().selection(), rows.last().id);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(rig.screen.controller().selection(), rows[rows.size() - 2].id);
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(rig.screen.controller().selection(), rows[0].id);
        QVERIFY(rig.screen.inspector()->shownTexts().contains(rows[0].model.name));
        // A click moves the selection and takes the ring away; the list keeps the keyboard.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, table.rowRect(1).center());
        QCOMPARE(rig.screen.controller().selection(), rows[1].id);
        QVERIFY(list->hasFocus());
        QVERIFY(!table.showsFocusMark());
    }

    // In a narrow window the fixed columns narrow down to their texts, then the list scrolls sideways
    // with its header; no figure, state, time or title is ever cut, and the name keeps a readable part.
    void narrowTablesScrollRatherThanCut_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1400;
        QTest::newRow("default window's body") << 872;
        QTest::newRow("minimum window's body") << 732;
        QTest::newRow("narrower still") << 600;
    }
    void narrowTablesScrollRatherThanCut() {
        QFETCH(int, width);
        ScreenRig rig;
        rig.screen.resize(width, 640);
        rig.screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.screen));
        rig.sample(home(true));
        QCoreApplication::processEvents();
        ModelsTable& table = *rig.screen.table();
        for (const auto& [shown, whole] : table.shownHeaderTitles())
            QCOMPARE(shown, whole);
        for (int row = 0; row < table.rows().size(); ++row) {
            const QList<std::pair<QString, QString>> cells = table.shownCells(row);
            for (qsizetype column = 1; column < cells.size(); ++column)
                QCOMPARE(cells.at(column).first, cells.at(column).second);
            // A cut name keeps its two ends.
            const QString& name = cells.first().second;
            if (cells.first().first != name) {
                QVERIFY(cells.first().first.startsWith(name.left(3)));
                QVERIFY(cells.first().first.endsWith(name.right(3)));
            }
        }
        const QList<int> widths = table.columnWidths();
        QVERIFY2(widths.first() >= 120, qPrintable(QString::number(widths.first())));
        const ModelsTableWidths spec;
        if (width >= 1400)
            QCOMPARE(widths.mid(1), (QList<int>{int(spec.owner), int(spec.runtime), int(spec.params), int(spec.size),
                                                int(spec.state), int(spec.lastRun)}));
        // Whatever does not fit is reached by scrolling sideways.
        QScrollBar* sideways = table.list()->horizontalScrollBar();
        int columns = 6 * 12;
        for (const int column : widths)
            columns += column;
        QCOMPARE(sideways->maximum(), std::max(0, columns + 40 - table.list()->viewport()->width()));
    }

    // A table measures only the rows new or changed since its last list; its columns then fit as a
    // table given the new list alone would fit them.
    void columnsFitAChangedListAsAFreshTable_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("an owner's name grows") << 0;
        QTest::newRow("the row with the widest figures goes") << 1;
        QTest::newRow("every model loads") << 2;
        QTest::newRow("a name and a quantization grow") << 3;
        QTest::newRow("a closed model's row comes back") << 4;
    }
    void columnsFitAChangedListAsAFreshTable() {
        QFETCH(int, change);
        FakeClock clock;
        auto rowsOf = [](const QList<DetectedModel>& models) {
            QList<ModelRow> rows;
            for (const DetectedModel& model : models)
                rows.append(ModelRow{model.id, model, std::nullopt});
            return rows;
        };
        QList<DetectedModel> before = home(true);
        before[1].parameterCount = 123'456; // wider than "Params"
        before[3].diskSize = 999'999'999'999'999;
        QList<DetectedModel> after = before;
        switch (change) {
        case 0:
            after[3].ownerGuess->name = QStringLiteral("A much longer name of the application that owns it");
            break;
        case 1:
            after.removeAt(3);
            after.removeAt(1);
            break;
        case 2:
            for (DetectedModel& model : after)
                model.isLoaded = true;
            break;
        case 3:
            // qwen's, whose tag makes its model cell the widest.
            after[2].name = QStringLiteral("a-very-long-model-name-that-is-cut-in-the-middle-of-the-table.gguf");
            after[2].quantization = QStringLiteral("IQ4_XS_LONGER");
            break;
        case 4:
            after.removeAt(2);
            break;
        }
        // qwen closed a moment ago: its tag widens the model column while it is listed.
        const QMap<QString, QDateTime> closed{{QStringLiteral("ollama/qwen"), clock.now()}};
        ModelsTable changed(clock);
        ModelsTable fresh(clock);
        for (ModelsTable* table : {&changed, &fresh}) {
            table->resize(520, 400);
            table->setRecentlyClosedAt(closed);
            table->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        if (change == 4) {
            changed.setRows(rowsOf(after));
            changed.setRows(rowsOf(before));
            fresh.setRows(rowsOf(before));
        } else {
            changed.setRows(rowsOf(before));
            const QList<int> widthsBefore = changed.columnWidths();
            const int scrollBefore = changed.list()->horizontalScrollBar()->maximum();
            changed.setRows(rowsOf(after));
            // The change moves the columns, or how far the list scrolls sideways.
            QVERIFY(changed.columnWidths() != widthsBefore ||
                    changed.list()->horizontalScrollBar()->maximum() != scrollBefore);
            fresh.setRows(rowsOf(after));
        }
        QCOMPARE(changed.columnWidths(), fresh.columnWidths());
        QCOMPARE(changed.list()->horizontalScrollBar()->maximum(), fresh.list()->horizontalScrollBar()->maximum());
    }

    // A closed model's tag reads the whole minutes since it closed, each tag its own: the model column
    // fits them minute after minute as a table made at that moment would.
    void closedTagsFitTheColumnAsTheMinutesPass() {
        FakeClock clock;
        QList<ModelRow> rows;
        for (const DetectedModel& model : home(false))
            rows.append(ModelRow{model.id, model, std::nullopt});
        const QMap<QString, QDateTime> closed{{QStringLiteral("ollama/qwen"), clock.now()},
                                              {QStringLiteral("ollama/llama3"), clock.now().addSecs(-150)}};
        ModelsTable kept(clock);
        kept.resize(520, 400);
        kept.setRows(rows);
        kept.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kept));
        QSet<QList<int>> seen;
        for (int step = 0; step < 12; ++step) {
            kept.setRecentlyClosedAt(closed);
            ModelsTable fresh(clock);
            fresh.resize(520, 400);
            fresh.setRecentlyClosedAt(closed);
            fresh.setRows(rows);
            fresh.show();
            QVERIFY(QTest::qWaitForWindowExposed(&fresh));
            QCOMPARE(kept.columnWidths(), fresh.columnWidths());
            QCOMPARE(kept.list()->horizontalScrollBar()->maximum(), fresh.list()->horizontalScrollBar()->maximum());
            seen.insert(kept.columnWidths());
            clock.advanceSeconds(30);
        }
        // The tags' texts moved the column on the way.
        QVERIFY(seen.size() > 1);
    }

    void filterEmptyStatesShowInTheTableArea() {
        ScreenRig rig;
        rig.sample({});
        QCOMPARE(rig.screen.emptyStateTitle(), QStringLiteral("No models detected"));
        QCOMPARE(rig.screen.subtitleOverride(), QStringLiteral("0 models \u00b7 0 loaded"));
        DetectedModel used = model(QStringLiteral("a"), QStringLiteral("a"), 1);
        used.lastUsed = rig.live.clock.now();
        rig.sample({used});
        rig.screen.filterChip(ModelFilter::neverRun)->click();
        QCOMPARE(rig.screen.emptyStateTitle(), QStringLiteral("Every model has been observed in use"));
        rig.screen.filterChip(ModelFilter::duplicates)->click();
        QCOMPARE(rig.screen.emptyStateTitle(), QStringLiteral("No duplicate models found"));
    }

    void guessedOwnerOffersASupportRequest() {
        ScreenRig rig;
        rig.sample(home(false));
        rig.screen.controller().selectRow(QStringLiteral("gguf/whisper"));
        QVERIFY(rig.screen.inspector()->shownTexts().contains(QStringLiteral("Likely Scribe")));
        QPushButton* ask = nullptr;
        for (QPushButton* button : rig.screen.inspector()->findChildren<QPushButton*>()) {
            if (button->text().startsWith(QStringLiteral("Ask us to support")))
                ask = button;
        }
        QVERIFY(ask);
        ask->click();
        QCOMPARE(rig.urls.opened.size(), 1);
        QCOMPARE(rig.urls.opened.first().scheme(), QStringLiteral("mailto"));
        QVERIFY(QUrl::fromPercentEncoding(rig.urls.opened.first().toEncoded()).contains(QStringLiteral("App ID: com.example.Scribe")));
    }
};

QTEST_MAIN(ModelsScreenWidgetsTest)
#include "tst_ModelsScreenWidgets.moc"
