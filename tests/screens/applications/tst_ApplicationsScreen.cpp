#include "screens/applications/widgets/ApplicationDetail.h"
#include "screens/applications/widgets/ApplicationsScreen.h"
#include "screens/applications/widgets/ApplicationsTable.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "ui/widgets/PaletteScope.h"

#include "ApplicationsScreenStates.h"

#include <QLabel>
#include <QSignalSpy>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace Qt::StringLiterals;

namespace {

QStringList shownTexts(const ApplicationDetail& detail) {
    QStringList texts;
    if (const QWidget* view = detail.detailView()) {
        for (const QLabel* label : view->findChildren<QLabel*>())
            texts.append(label->text());
    }
    return texts;
}

} // namespace

class ApplicationsScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void aSelectedApplication() {
        ApplicationsScreenRig rig;
        ApplicationsScreen& screen = *rig.screen;
        QSignalSpy subtitleChanges(&screen, &ScreenContent::subtitleOverrideChanged);
        // Before the first sample: scanning, and the detail pane stands empty.
        QCOMPARE(screen.listFace(), ApplicationsListFace::scanning);
        QCOMPARE(screen.subtitleOverride(), u"Scanning\u2026"_s);
        QVERIFY(screen.detail()->showsEmptyState());
        QCOMPARE(screen.detail()->width(), 320);

        const ApplicationsScan scan = sampleApplicationsScan();
        rig.sample(scan.apps, scan.models);
        QCOMPARE(screen.listFace(), ApplicationsListFace::table);
        QCOMPARE(screen.subtitleOverride(), u"5 local-AI apps detected"_s);
        QCOMPARE(subtitleChanges.size(), 1);
        ApplicationsTable& table = *screen.table();
        QCOMPARE(table.headerTitles(),
                 (QStringList{u"App"_s, u"Status"_s, u"Models"_s, u"Disk"_s, u"Loaded"_s, u"Last observed"_s}));
        // Running first (Ollama holds the most on disk, then the two without models by name), then the
        // stopped ones by disk use.
        QCOMPARE(table.rowIDs(), (QStringList{sampleOllamaID, u"ai.jan.Jan"_s, u"open-webui"_s,
                                              u"ai.lmstudio.LMStudio"_s, u"com.example.dictate"_s}));
        const ApplicationsTableRow* ollama = table.applicationRow(sampleOllamaID);
        QCOMPARE(ollama->cellTexts(), (QStringList{u"Ollama"_s, u"Running \u00b7 model loaded"_s, u"2"_s,
                                                   u"12.95 GB"_s, u"1"_s, u"now"_s}));
        QVERIFY(ollama->dot()->role() == &Palette::okDot);
        QCOMPARE(ollama->badgeText(), std::nullopt);
        const ApplicationsTableRow* proxy = table.applicationRow(u"open-webui"_s);
        QCOMPARE(proxy->badgeText(), u"Proxy"_s);
        QCOMPARE(proxy->cellTexts(),
                 (QStringList{u"Open WebUI"_s, u"Running \u00b7 idle"_s, u"0"_s, u"0"_s, u"0"_s, u"\u2014"_s}));
        QCOMPARE(proxy->figureRoles(), (QList<PaletteRole>{&Palette::text3, &Palette::text3, &Palette::text3,
                                                           &Palette::text3}));
        QCOMPARE(table.applicationRow(u"ai.lmstudio.LMStudio"_s)->cellTexts().at(5), u"last week"_s);
        QCOMPARE(table.applicationRow(u"com.example.dictate"_s)->cellTexts().at(1), u"Installed"_s);

        // A click on the row opens the application and reports it once.
        screen.show();
        QTest::mouseClick(table.row(sampleOllamaID), Qt::LeftButton, {}, QPoint(4, 6));
        QCOMPARE(screen.selection(), sampleOllamaID);
        QVERIFY(table.row(sampleOllamaID)->isSelected());
        QCOMPARE(rig.analytics.events(), QStringList{u"application_detail_opened runtime=ollama"_s});
        ApplicationDetail& detail = *screen.detail();
        QVERIFY(!detail.showsEmptyState());
        QCOMPARE(detail.sectionTitles(),
                 (QStringList{u"Runtime"_s, u"Models"_s, u"Model folder"_s, u"Installed at"_s}));
        const QStringList texts = shownTexts(detail);
        for (const QString& expected : {u"Ollama"_s, u"Running \u00b7 model loaded"_s, u"Ollama \u00b7 llama.cpp"_s,
                                        u"2"_s, u"Loaded"_s, u"On disk"_s, u"/home/ada/.ollama/models/blobs"_s,
                                        u"/usr/local/lib/ollama"_s})
            QVERIFY2(texts.contains(expected), qPrintable(expected));
        QVERIFY(!texts.contains(u"Proxies another runtime rather than hosting its own."_s));

        // Clicking it again changes nothing and reports nothing.
        QTest::mouseClick(table.row(sampleOllamaID), Qt::LeftButton, {}, QPoint(4, 6));
        QCOMPARE(rig.analytics.events().size(), 1);

        // The proxy: its note, no model folder, no install location.
        screen.clickRow(u"open-webui"_s);
        QCOMPARE(rig.analytics.events().last(), u"application_detail_opened runtime=ollama"_s);
        QCOMPARE(detail.sectionTitles(), (QStringList{u"Runtime"_s, u"Models"_s}));
        QVERIFY(shownTexts(detail).contains(u"Proxies another runtime rather than hosting its own."_s));
        QVERIFY(shownTexts(detail).contains(u"No models associated with this app yet."_s));
        rig.analytics.clear();

        // The selected application leaves the scan: the pane empties, the selection stays, nothing is
        // reported; when it comes back it shows again on its own.
        QList<DetectedApp> withoutProxy = scan.apps;
        withoutProxy.removeLast();
        rig.sample(withoutProxy, scan.models);
        QCOMPARE(screen.subtitleOverride(), u"4 local-AI apps detected"_s);
        QCOMPARE(screen.selection(), u"open-webui"_s);
        QVERIFY(detail.showsEmptyState());
        QVERIFY(!table.rowIDs().contains(u"open-webui"_s));
        rig.sample(scan.apps, scan.models);
        QVERIFY(!detail.showsEmptyState());
        QCOMPARE(detail.row()->id, u"open-webui"_s);
        QVERIFY(rig.analytics.events().isEmpty());

        // A scan without applications.
        rig.sample({}, {});
        QCOMPARE(screen.listFace(), ApplicationsListFace::empty);
        QCOMPARE(screen.subtitleOverride(), u"No local-AI apps detected"_s);
        QVERIFY(detail.showsEmptyState());
    }

    // Beside the sidebar and the inspector, a window at its default width leaves the table less than its
    // columns' fixed widths: they narrow together, no further than their texts, each label over its
    // column; what still does not fit scrolls sideways.
    void columnsFitANarrowTable_data() {
        QTest::addColumn<int>("bodyWidth");
        QTest::newRow("default window") << 872;
        QTest::newRow("minimum window") << 732;
        QTest::newRow("wide window") << 1400;
    }

    void columnsFitANarrowTable() {
        QFETCH(int, bodyWidth);
        ApplicationsScreenRig rig;
        const ApplicationsScan scan = sampleApplicationsScan();
        rig.sample(scan.apps, scan.models);
        rig.screen->resize(bodyWidth, 640);
        rig.screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.screen.get()));
        QCoreApplication::processEvents();
        ApplicationsTable& table = *rig.screen->table();
        const SelectableTableRow* row = table.row(sampleOllamaID);
        const QList<LineText*>& labels = table.headerLabels();
        const ApplicationDetail* detail = rig.screen->detail();
        const int detailLeft = detail->mapTo(rig.screen.get(), QPoint(0, 0)).x();
        QCOMPARE(labels.size(), table.columns().size());
        // Clear of the detail pane beside it.
        QVERIFY(table.mapTo(rig.screen.get(), QPoint(table.width(), 0)).x() <= detailLeft);
        // Where the columns do not fit they scroll sideways, their labels with them.
        QScrollBar* sideways = table.scrollArea()->horizontalScrollBar();
        const QWidget* viewport = table.scrollArea()->viewport();
        for (const int scrolled : {0, sideways->maximum()}) {
            sideways->setValue(scrolled);
            QCoreApplication::processEvents();
            for (int column = 0; column < table.columns().size(); ++column) {
                const QWidget* slot = row->cell(column)->parentWidget();
                const QRect cell(slot->mapTo(&table, QPoint(0, 0)), slot->size());
                const LineText* label = labels.at(column);
                QCOMPARE(label->text(), table.columns().at(column).title);
                QCOMPARE(label->shownText(), label->text());
                QCOMPARE(label->mapTo(&table, QPoint(0, 0)).x(), cell.left());
                QCOMPARE(label->width(), cell.width());
            }
        }
        // Scrolled to its end, the last column is in view.
        const QWidget* last = row->cell(int(table.columns().size()) - 1)->parentWidget();
        QVERIFY(last->mapTo(viewport, QPoint(last->width(), 0)).x() <= viewport->width());
        if (bodyWidth >= 1400) {
            QCOMPARE(table.columnWidths().mid(1), (QList<int>{148, 56, 84, 56, 100}));
            QCOMPARE(sideways->maximum(), 0);
        } else {
            QVERIFY(table.columnWidths().first() >= 150);
        }
    }

    void samplesThatChangeNothingRebuildNothing() {
        std::unique_ptr<ApplicationsScreenRig> rig = makeApplicationsScreenWithSelection();
        const QWidget* view = rig->screen->detail()->detailView();
        const int built = rig->screen->table()->rowsBuilt();
        const ApplicationsScan scan = sampleApplicationsScan();
        rig->sample(scan.apps, scan.models);
        QCOMPARE(rig->screen->table()->rowsBuilt(), built);
        QCOMPARE(rig->screen->detail()->detailView(), view);
    }

    void longNamesAndSharedFolders() {
        ApplicationsScreenRig rig;
        ApplicationsScan scan = sampleApplicationsScan();
        // The columns' widths at this size with the usual names.
        rig.sample(scan.apps, scan.models);
        renderWithHeader(*rig.screen, 720, u"Applications"_s);
        const QList<int> usual = rig.screen->table()->columnWidths();
        const QString longName = u"Local Inference Workbench for Retrieval-Augmented Generation Experiments"_s;
        scan.apps[1].name = longName;
        rig.sample(scan.apps, scan.models);
        rig.screen->clickRow(u"ai.lmstudio.LMStudio"_s);
        const QImage image = renderWithHeader(*rig.screen, 720, u"Applications"_s);
        QVERIFY(QDir().mkpath(QStringLiteral(TARNWELL_SCREENSHOT_DIR)));
        QVERIFY(image.save(QStringLiteral(TARNWELL_SCREENSHOT_DIR "/applications-long-name.png")));

        // The long name is cut in the middle on one line; the fixed columns keep the widths they have with
        // the usual names (narrowed to fit this size, none of it taken by the name).
        const ApplicationsTableRow* jan = rig.screen->table()->applicationRow(u"ai.jan.Jan"_s);
        const auto* name = jan->findChild<LineText*>();
        QCOMPARE(name->text(), longName);
        QVERIFY(name->shownText().contains(u'\u2026'));
        QVERIFY(name->shownText().startsWith(u"Local"_s));
        QVERIFY(name->shownText().endsWith(u"ments"_s));
        for (int column = 1; column <= 5; ++column)
            QCOMPARE(jan->cell(column)->parentWidget()->width(), usual.at(column));

        // LM Studio's models lie in two folders under one models folder.
        QVERIFY(shownTexts(*rig.screen->detail()).contains(u"/home/ada/.lmstudio/models"_s));
    }

    void screenshots() {
        const QString folder = QStringLiteral(TARNWELL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        const std::pair<ColorScheme, const char*> schemes[] = {
            {ColorScheme::light, "applications-selected-light.png"},
            {ColorScheme::dark, "applications-selected-dark.png"},
        };
        for (const auto& [scheme, file] : schemes) {
            std::unique_ptr<ApplicationsScreenRig> rig = makeApplicationsScreenWithSelection();
            const QImage image = renderWithHeader(*rig->screen, 720, u"Applications"_s, scheme);
            QVERIFY(!image.isNull());
            QVERIFY(image.save(folder + QLatin1Char('/') + QLatin1String(file)));
        }
        std::unique_ptr<ApplicationsScreenRig> rig = makeApplicationsScreenWithSelection();
        rig->screen->clickRow(u"open-webui"_s);
        QVERIFY(renderWithHeader(*rig->screen, 720, u"Applications"_s).save(folder + u"/applications-proxy.png"_s));
    }
};

QTEST_MAIN(ApplicationsScreenTest)
#include "tst_ApplicationsScreen.moc"
