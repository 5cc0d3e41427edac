/*
 * Drives the Storage pane the way a user would and checks its rows, total and usage bar. A sample
 * of the live state or a changed folder list puts a request into the fake disk usage; the test
 * answers it with progress or finish, and the result travels through the model to the pane.
 * Requests are counted throughout, because walking folders is slow and must not be repeated
 * without need. One test leaves the fake out and measures real files in a temporary home.
 */
#include "settings/widgets/SettingsScreen.h"
#include "settings/widgets/StorageSettingsPane.h"
#include "ui/SharedTexts.h"

#include "SettingsTestSupport.h"

#include <QComboBox>
#include <QTextDocument>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// The pane over a live state whose folder measurements the test finishes.
struct StorageRig {
    // The folders are stored before the first sample, because that sample already starts a
    // measurement and takes the custom folders with it.
    explicit StorageRig(const QStringList& customFolders = {}) {
        fixture.preferences->setCustomModelFolderPaths(customFolders);
        QVERIFY(state.sample());
    }
    // The caller owns the pane and has to declare it after the rig, so that it is destroyed before
    // the services and the live state it uses.
    std::unique_ptr<StorageSettingsPane> show() {
        auto pane = std::make_unique<StorageSettingsPane>(*fixture.services);
        pane->resize(700, 900);
        pane->show();
        return pane;
    }
    // Finishes the oldest measurement with `folders` and lets it reach the pane (one asked for meanwhile
    // may start at once).
    void finish(const QList<ModelFolderSize>& folders) {
        // Counted before finishing, as finishing may start a waiting measurement at once. The
        // model then goes on measuring, and waiting only for it to stop would time out; a higher
        // count is the second sign that the result has arrived.
        const qsizetype asked = disk.requests.size();
        disk.finish(folders);
        QTRY_VERIFY(!state.model.isMeasuringDisk() || disk.requests.size() > asked);
    }
    void progress(const QList<ModelFolderSize>& folders) {
        disk.progress(folders);
        // Only the leading entries are compared, since folders known from a scan can follow the
        // measured ones. The wait is needed because progress reaches the model through the event
        // loop.
        QTRY_COMPARE(state.model.folderSizes().mid(0, folders.size()), folders);
    }
    // The order of these members matters: the state is built from the fixture and the fake, so it
    // has to come after both and is destroyed before them.
    SettingsFixture fixture;
    FakeDiskUsage disk;
    StorageState state{fixture, &disk};
};

// Turns each row into one line of text, "label | origin | size", with "…" for a size still being
// measured and " | Remove" where the row has that button. A whole card can then be compared at
// once, order included.
QStringList labels(const StorageSettingsPane& pane) {
    QStringList shown;
    for (const StorageFolderRow* row : pane.folderRows()) {
        QString text = row->label() + u" | "_qs + storagepane::originText(row->folder());
        text += row->isMeasuring() ? u" | …"_qs : u" | "_qs + row->sizeText();
        if (row->removeButton())
            text += u" | Remove"_qs;
        shown << text;
    }
    return shown;
}

// Builds a folder for the summary table, where only the count matters. The path is made from the
// count, so folder(2048) is /f2048 and an unmeasured folder is /f7.
ModelFolderSize folder(std::optional<quint64> bytes) {
    return {u"/f"_qs + QString::number(bytes.value_or(7)), false, bytes};
}

// Leaving out the bytes means that the folder is listed but not measured yet, which is not the
// same as 0 bytes.
ModelFolderSize listed(const QString& path, bool isCustom, std::optional<quint64> bytes = std::nullopt) {
    return {path, isCustom, bytes};
}

} // namespace

class StorageSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The pane shows the live state's one measurement: every folder as listed, each size as it lands.
    void rowsShowTheMeasurementAsItLands() {
        // One of the two folders does not exist. It must still get a row and end at 0, so that the
        // user can see and remove it.
        StorageRig rig({u"/data/models/gguf"_qs, u"/nonexistent/tarnwell/models"_qs});
        const QString ollama = rig.fixture.home.path(u".ollama/models"_qs);
        const QString huggingFace = rig.fixture.home.path(u".cache/huggingface"_qs);
        // The first sample's measurement is under way as the pane comes: it is not asked for again.
        auto pane = rig.show();
        QCOMPARE(rig.disk.requests.size(), 1);
        QCOMPARE(rig.disk.requests.first().customFolderPaths,
                 (QStringList{u"/data/models/gguf"_qs, u"/nonexistent/tarnwell/models"_qs}));
        // A measurement is under way but has not yet named a folder, so there is nothing to list.
        // Rows come from the measurement and not straight from the preference.
        QVERIFY(pane->folderRows().isEmpty());
        const QList<ModelFolderSize> folders{listed(ollama, false), listed(huggingFace, false),
                                             listed(u"/data/models/gguf"_qs, true),
                                             listed(u"/nonexistent/tarnwell/models"_qs, true)};
        rig.progress(folders);
        QCOMPARE(
            labels(*pane),
            (QStringList{u"~/.ollama/models | Automatic | …"_qs, u"~/.cache/huggingface | Automatic | …"_qs,
                         u"/data/models/gguf | Added by you | … | Remove"_qs,
                         u"/nonexistent/tarnwell/models | Added by you | … | Remove"_qs}));
        QCOMPARE(pane->totalLabel()->text(), u"0"_qs);
        // With every count outstanding, the total reads 0 and the measuring text explains why. The
        // bar would have no segment to draw and stays hidden.
        QVERIFY(pane->measuringLabel()->isVisible());
        QVERIFY(!pane->usageBar()->isVisible());

        QList<ModelFolderSize> measured = folders;
        // The suffix is needed: 3 << 30 is 3221225472, which is more than a 32-bit int can hold.
        measured[0].bytes = 3ull << 30;
        rig.progress(measured);
        QCOMPARE(labels(*pane).first(), u"~/.ollama/models | Automatic | 3 GB"_qs);
        // The bar shows as soon as one count is above 0, while others are still measured.
        QVERIFY(pane->usageBar()->isVisible());
        QVERIFY(!pane->measuringLabel()->isVisible());
        measured[1].bytes = 0;
        measured[2].bytes = 3ull << 20;
        measured[3].bytes = 0;
        rig.finish(measured);
        QCOMPARE(labels(*pane).last(), u"/nonexistent/tarnwell/models | Added by you | 0 | Remove"_qs);
        // Four folders but two segments: 3 GB and 3 MB are drawn, while the two measured as 0 get
        // none.
        QCOMPARE(pane->usageBar()->segmentWidths().size(), 2);
        QCOMPARE(pane->totalLabel()->text(), formatMemoryBytes((3ull << 30) + (3ull << 20)));
        // The figure on Activity is the same total.
        QCOMPARE(rig.state.model.diskUsed(), std::optional((3ull << 30) + (3ull << 20)));
        // Showing stores nothing.
        QVERIFY(rig.fixture.analytics.events.isEmpty());
        // Both progress reports and the final result belonged to the first request; showing the
        // pane has added none.
        QCOMPARE(rig.disk.requests.size(), 1);
    }

    // Coming on screen has the folders measured again, once per showing.
    void appearingMeasuresAgain() {
        // The first measurement is finished before the pane exists, so a second request can only
        // come from showing it.
        StorageRig rig;
        rig.finish({listed(u"/a"_qs, false, 5 << 20)});
        auto pane = rig.show();
        QCOMPARE(rig.disk.requests.size(), 2);
        // The size known from before stays in place while the new measurement runs, so the row
        // does not fall back to "…" until a result says so.
        QCOMPARE(labels(*pane), QStringList{u"/a | Automatic | 5 MB"_qs});
        pane->hide();
        pane->show();
        // The second measurement is still unanswered, so showing the pane again joins it instead
        // of asking for a third.
        QCOMPARE(rig.disk.requests.size(), 2);
    }

    void aRemovedFolderGoesAtOnceAndTheRestAreMeasuredAgain() {
        StorageRig rig({u"/data/gguf"_qs, u"/srv/models"_qs});
        auto pane = rig.show();
        rig.finish({listed(u"/a"_qs, false, 1 << 20), listed(u"/data/gguf"_qs, true, 1 << 20),
                    listed(u"/srv/models"_qs, true, 1 << 20)});
        QCOMPARE(pane->folderRows().size(), 3);

        // Row 1 is /data/gguf, the first custom folder; row 0 is a default folder and has no such
        // button. The click stores the shorter list, and the row must be gone before any new
        // measurement answers.
        QTest::mouseClick(pane->folderRows()[1]->removeButton(), Qt::LeftButton);
        QCOMPARE(rig.fixture.preferences->customModelFolderPaths(), QStringList{u"/srv/models"_qs});
        QCOMPARE(labels(*pane), (QStringList{u"/a | Automatic | 1 MB"_qs,
                                             u"/srv/models | Added by you | 1 MB | Remove"_qs}));
        // Two folders plus the row for adding one.
        QCOMPARE(pane->folderCardRows().size(), 3);
        // The rest are measured again.
        QCOMPARE(rig.disk.requests.size(), 2);
        QCOMPARE(rig.disk.requests.last().customFolderPaths, QStringList{u"/srv/models"_qs});
        // Entries without bytes put the rows back to "…", which shows that the pane follows the
        // new measurement and does not hold on to the old sizes.
        rig.progress({listed(u"/a"_qs, false), listed(u"/srv/models"_qs, true)});
        QCOMPARE(labels(*pane),
                 (QStringList{u"/a | Automatic | …"_qs, u"/srv/models | Added by you | … | Remove"_qs}));
        QVERIFY(rig.fixture.analytics.events.isEmpty());
    }

    // Starts from a finished measurement that found nothing, which must look different from one
    // still running: a sentence in the card, a total of 0 and no measuring text. Folders are then
    // added through the chooser.
    void withNoFolderTheCardSaysSoAndOffersToAdd() {
        StorageRig rig;
        auto pane = rig.show();
        rig.finish({});
        // The sentence takes the place of the folder rows, and the row for adding follows it.
        QCOMPARE(pane->folderCardRows().size(), 2);
        auto* empty = qobject_cast<SettingsRow*>(pane->folderCardRows().first());
        QVERIFY(empty);
        QCOMPARE(empty->label(), u"No model folders found"_qs);
        QCOMPARE(pane->totalLabel()->text(), u"0"_qs);
        QVERIFY(!pane->measuringLabel()->isVisible());
        QVERIFY(!pane->usageBar()->isVisible());

        // Added in the chooser's order and measured; a text already stored is skipped and stores nothing.
        SettingsFixture& fixture = rig.fixture;
        fixture.foldersToChoose = {u"/data/b"_qs, u"/data/a"_qs};
        QTest::mouseClick(pane->addButton(), Qt::LeftButton);
        QCOMPARE(fixture.preferences->customModelFolderPaths(), (QStringList{u"/data/b"_qs, u"/data/a"_qs}));
        QCOMPARE(fixture.folderDialogStarts, QStringList{fixture.home.layout().homeDirectory()});
        // The folders are stored one after the other. The first one starts a measurement at once
        // with b alone, and the second has to wait for that to end.
        QCOMPARE(rig.disk.requests.last().customFolderPaths, (QStringList{u"/data/b"_qs}));
        // Ending the measurement of b lets the waiting one start, and this one carries both
        // folders. The rig's finish returns on the new request, since the model does not stop
        // measuring in between.
        rig.finish({listed(u"/data/b"_qs, true)});
        QCOMPARE(rig.disk.requests.last().customFolderPaths, (QStringList{u"/data/b"_qs, u"/data/a"_qs}));
        rig.progress({listed(u"/data/b"_qs, true), listed(u"/data/a"_qs, true)});
        QCOMPARE(labels(*pane), (QStringList{u"/data/b | Added by you | … | Remove"_qs,
                                             u"/data/a | Added by you | … | Remove"_qs}));
        const qsizetype asked = rig.disk.requests.size();
        // Watches the change signal, because the stored list would look the same whether it was
        // left alone or written again. A needless write would also cause a needless measurement.
        QSignalSpy stored(fixture.preferences.get(), &AppPreferences::customModelFolderPathsChanged);
        fixture.foldersToChoose = {u"/data/a"_qs};
        QTest::mouseClick(pane->addButton(), Qt::LeftButton);
        QCOMPARE(stored.size(), 0);
        QCOMPARE(rig.disk.requests.size(), asked);
    }

    void aPathThatLooksLikeMarkupShowsAsItIs() {
        // A legal folder name that also reads as HTML. Taken as markup it would lose its tags, and
        // the user could not tell which folder is meant.
        const QString odd = u"/srv/<b>models</b> & <img src=x>"_qs;
        StorageRig rig({odd});
        auto pane = rig.show();
        rig.finish({listed(odd, true)});
        StorageFolderRow* row = pane->folderRows().last();
        QCOMPARE(row->label(), odd);
        QCOMPARE(row->labelView()->textFormat(), Qt::PlainText);
        QTextDocument tip;
        // Qt shows a tooltip as rich text when it looks like markup, so the path has to be escaped
        // there. Parsing the tip as HTML must give back the original characters.
        tip.setHtml(row->toolTip());
        QCOMPARE(tip.toPlainText(), odd);
    }

    void revealShowsTheListedPath() {
        StorageRig rig;
        auto pane = rig.show();
        const QString huggingFace = rig.fixture.home.path(u".cache/huggingface"_qs);
        rig.finish(
            {listed(rig.fixture.home.path(u".ollama/models"_qs), false, 1), listed(huggingFace, false, 1)});
        QTest::mouseClick(pane->folderRows()[1]->revealButton(), Qt::LeftButton);
        // The file manager is called from the global thread pool, so the path is recorded only
        // when that work is done. Without the wait the next line could look too early.
        QThreadPool::globalInstance()->waitForDone();
        // The full path is handed over, although the row shows it shortened with "~".
        QCOMPARE(rig.fixture.revealer.paths(), QStringList{huggingFace});
    }

    // The total adds up the counts known so far. The detail below it is the bar as soon as one
    // count is above 0, the measuring text if there is none but a count is pending, and otherwise
    // nothing.
    void summaryFollowsTheCounts_data() {
        QTest::addColumn<QList<ModelFolderSize>>("folders");
        QTest::addColumn<QString>("total");
        QTest::addColumn<int>("detail");
        using D = storagepane::SummaryDetail;
        QTest::newRow("no folders") << QList<ModelFolderSize>{} << u"0"_qs << int(D::nothing);
        QTest::newRow("all unmeasured") << QList{folder(std::nullopt)} << u"0"_qs << int(D::measuring);
        QTest::newRow("all zero") << QList{folder(0), folder(quint64(0))} << u"0"_qs << int(D::nothing);
        // 2048 bytes are known and shown as 2 KB. The pending folder adds nothing to the total and
        // does not hold back the bar.
        QTest::newRow("one counted, one pending")
            << QList{folder(2048), folder(std::nullopt)} << u"2 KB"_qs << int(D::usageBar);
        // Never measured while it does not answer: nothing is pending.
        QTest::newRow("zero, one not answering")
            << QList{folder(0), ModelFolderSize{u"/nas"_qs, false, std::nullopt, std::nullopt, true, false}} << u"0"_qs
            << int(D::nothing);
    }
    void summaryFollowsTheCounts() {
        QFETCH(QList<ModelFolderSize>, folders);
        QFETCH(QString, total);
        QFETCH(int, detail);
        QCOMPARE(storagepane::totalText(folders), total);
        QCOMPARE(int(storagepane::summaryDetail(folders)), detail);
    }

    // Every folder the scan found models in counts in "of models across all folders": those outside the
    // listed folders come last, say so and are sized by their models without a walk; they follow the
    // scans.
    void foldersWhereTheScanFoundModelsCount() {
        // Begins with the two default folders measured at 1 MB each, so that what the scan adds
        // can be told apart from what the walk found.
        StorageRig rig;
        auto pane = rig.show();
        const QString ollama = rig.fixture.home.path(u".ollama/models"_qs);
        const QString huggingFace = rig.fixture.home.path(u".cache/huggingface"_qs);
        rig.finish({listed(ollama, false, 1 << 20), listed(huggingFace, false, 1 << 20)});
        const auto at = [&rig](const QString& relative, quint64 size) {
            DetectedModel model;
            model.id = u"gguf/"_qs + relative;
            model.diskPath = rig.fixture.home.path(relative);
            model.diskSize = size;
            return model;
        };
        // The first model lies inside ~/.ollama/models, which is measured already: it gets no row
        // and must not be counted twice. The other two lie outside every listed folder, and each
        // brings in its parent folder.
        const QList<DetectedModel> scan{at(u".ollama/models/blobs/sha256-1"_qs, 1 << 20),
                                        at(u"Documents/models/a.gguf"_qs, 3ull << 30),
                                        at(u".local/share/nomic.ai/GPT4All/b.gguf"_qs, 2ull << 30)};
        EngineSnapshot scanned;
        scanned.models = scan;
        QVERIFY(rig.state.sample(scanned));
        QStringList shown;
        for (const StorageFolderRow* row : pane->folderRows())
            shown << row->label() + u" | "_qs + storagepane::originText(row->folder()) + u" | "_qs +
                         (row->isMeasuring() ? u"…"_qs : row->sizeText());
        // The scan named the Documents model first, yet the folder under .local/share comes ahead
        // of it here. The rows therefore do not depend on the order in which a scan happens to
        // find models.
        QCOMPARE(shown, (QStringList{u"~/.ollama/models | Automatic | "_qs + formatMemoryBytes(1 << 20),
                                     u"~/.cache/huggingface | Automatic | "_qs + formatMemoryBytes(1 << 20),
                                     u"~/.local/share/nomic.ai/GPT4All | Models found here | "_qs +
                                         formatMemoryBytes(2ull << 30),
                                     u"~/Documents/models | Models found here | "_qs +
                                         formatMemoryBytes(3ull << 30)}));
        // 1 MB and 1 MB from the walk plus 3 GB and 2 GB from the scan.
        QCOMPARE(pane->totalLabel()->text(), formatMemoryBytes((2ull << 20) + (5ull << 30)));
        QCOMPARE(rig.state.model.diskUsed(), std::optional((2ull << 20) + (5ull << 30)));
        QCOMPARE(pane->usageBar()->segmentWidths().size(), 4);
        QVERIFY(pane->folderRows()[3]->removeButton() == nullptr);

        // The next scan's sizes land in place, without a measurement.
        const qsizetype asked = rig.disk.requests.size();
        // Keeps the row itself to compare it after the next scan. Reusing the row for a changed
        // size spares the user a list that is rebuilt under the pointer.
        const StorageFolderRow* gpt4all = pane->folderRows()[2];
        scanned.models[2].diskSize = 4ull << 30;
        QVERIFY(rig.state.sample(scanned));
        QVERIFY(pane->folderRows()[2] == gpt4all);
        QCOMPARE(gpt4all->sizeText(), formatMemoryBytes(4ull << 30));
        QCOMPARE(rig.disk.requests.size(), asked);
        // A folder the user adds takes the scan's folder in once it is measured.
        const QString documents = rig.fixture.home.path(u"Documents/models"_qs);
        storagepane::addCustomFolders(*rig.fixture.preferences, {documents});
        // The added folder is now measured as a custom one, so its row from the scan goes and the
        // count stays at four. It moves up to the listed folders, ahead of the one still known
        // only from the scan.
        rig.finish({listed(ollama, false, 1 << 20), listed(huggingFace, false, 1 << 20),
                    listed(documents, true, 3ull << 30)});
        QCOMPARE(pane->folderRows().size(), 4);
        QCOMPARE(pane->folderRows()[2]->folder().path, documents);
        QVERIFY(pane->folderRows()[2]->folder().isCustom);
        QVERIFY(pane->folderRows()[3]->folder().holdsScannedModels);
    }

    // The counts add up to 1000000 for 500 pixels: 999000 gives 499.5, and 1000 would give 0.5,
    // too thin to see, so it is raised to the minimum. The larger segment is not narrowed to make
    // room. The folders with 0 and with no count get no segment, which leaves two widths.
    void aTinyFolderStillGetsItsSegment() {
        const QList<ModelFolderSize> folders{{u"/a"_qs, false, 999000}, {u"/b"_qs, false, 0},
                                             {u"/c"_qs, true, std::nullopt}, {u"/d"_qs, true, 1000}};
        const QList<double> widths = storagepane::usageSegmentWidths(folders, 500);
        QCOMPARE(widths.size(), 2);
        QCOMPARE(widths[0], 499.5);
        QCOMPARE(widths[1], storagepane::segmentMinimumWidth);
    }

    // The store starts with 45 days, a value the picker does not offer. Showing the pane must
    // neither choose a neighbouring option nor write one back.
    void pickersShowStoredValuesAsTheyAreAndReportChoices() {
        SettingsFixture fixture(false, {{u"pref.storage.neverRunAfterDays"_qs, 45}});
        auto pane = std::make_unique<StorageSettingsPane>(*fixture.services);
        pane->show();
        // Index -1 leaves the picker without a selection, as 45 matches none of its options.
        QCOMPARE(pane->neverRunPicker()->currentIndex(), -1);
        QCOMPARE(pane->neverRunPicker()->itemText(0), u"14 days of monitoring"_qs);
        QCOMPARE(pane->unusedPicker()->currentText(), u"90 days"_qs);
        QCOMPARE(pane->deletionPicker()->currentText(), u"Move to Trash"_qs);
        QCOMPARE(fixture.preferences->neverRunAfterDays(), 45);
        QVERIFY(fixture.analytics.events.isEmpty());

        // Emits the signal that QComboBox sends for a choice made by the user; setting the index
        // from code does not send it. Index 2 is 60 days, and the indexes below stand for
        // permanent deletion and 30 days.
        pane->neverRunPicker()->activated(2);
        pane->deletionPicker()->activated(1);
        pane->unusedPicker()->activated(0);
        QCOMPARE(fixture.preferences->neverRunAfterDays(), 60);
        QCOMPARE(fixture.preferences->deletionBehaviour(), DeletionBehaviour::permanent);
        QCOMPARE(fixture.analytics.settingChanges(),
                 (QStringList{u"never_run_after_days=\"60\""_qs, u"deletion_behaviour=\"permanent\""_qs,
                              u"unused_threshold_days=\"30\""_qs}));
    }

    // Runs the real chain from SettingsScreen down to files on disk, with no fake passed to the
    // state. The waits keep the event loop going while the measurement runs on another thread.
    void theScreenMeasuresRealFoldersOffTheMainThread() {
        SettingsFixture fixture;
        QDir().mkpath(fixture.home.path(u".cache/huggingface"_qs));
        fixture.home.writeFile(u".ollama/models/blobs/sha256-1"_qs, QByteArray(1 << 20, 'o'));
        StorageState state(fixture);
        QVERIFY(state.sample());
        QTRY_VERIFY(!state.model.isMeasuringDisk());
        // Set before the screen is built, so that it opens on the Storage pane and currentPane()
        // can be cast below.
        fixture.navigation.setSettingsPane(SettingsPane::storage);
        SettingsScreen screen(*fixture.services);
        screen.show();
        auto* pane = qobject_cast<StorageSettingsPane*>(screen.currentPane());
        QVERIFY(pane);
        QTRY_VERIFY(!state.model.isMeasuringDisk());
        // The check for an empty list has to come first, because last() must not be called on one.
        QTRY_VERIFY(!pane->folderRows().isEmpty() && !pane->folderRows().last()->isMeasuring());
        QCOMPARE(pane->folderRows().size(), 2);
        // The file alone accounts for 1 << 20 bytes, so a lower bound is enough and the test does
        // not depend on what else is counted.
        QVERIFY(*pane->folderRows().first()->folder().bytes >= quint64(1 << 20));
        QVERIFY(pane->usageBar()->isVisible());
        QCOMPARE(pane->totalLabel()->text(), formatMemoryBytes(*state.model.diskUsed()));
    }

    // Another user's store that detection found (Ollama's system service) is measured with the others,
    // listed after the default folders, says whose it is and counts in the total; one that cannot be read
    // says so in place of a size.
    void otherUsersStoresAreListedCountedAndSayWhose() {
        StorageRig rig({u"/srv/custom"_qs});
        auto pane = rig.show();
        rig.finish({listed(u"/a"_qs, false, 1 << 20), listed(u"/srv/custom"_qs, true, 1 << 20)});
        EngineSnapshot scanned;
        // Each store names its path, its owner, its runtime and whether it can be read. The second
        // one cannot, so it is listed without ever getting a size.
        scanned.otherUsersStores = {
            {u"/usr/share/ollama/.ollama/models"_qs, u"ollama"_qs, Runtime::ollama, true},
            {u"/var/lib/closed"_qs, u"svc"_qs, Runtime::ollama, false}};
        QVERIFY(rig.state.sample(scanned));
        // New stores: measured again, with them.
        QCOMPARE(rig.disk.requests.last().otherUsersStores, scanned.otherUsersStores);
        ModelFolderSize service{u"/usr/share/ollama/.ollama/models"_qs, false, std::nullopt, u"ollama"_qs};
        // The last value marks the folder as unreadable. Its bytes are missing just like those of
        // the service's store above, but the row says "Can’t read" where the other shows "…",
        // since no count is on its way.
        ModelFolderSize closed{u"/var/lib/closed"_qs, false, std::nullopt, u"svc"_qs, false};
        rig.progress({listed(u"/a"_qs, false), service, closed, listed(u"/srv/custom"_qs, true)});
        QStringList shown;
        for (const StorageFolderRow* row : pane->folderRows())
            shown << row->label() + u" | "_qs + storagepane::originText(row->folder()) + u" | "_qs +
                         (row->isMeasuring() ? u"…"_qs : row->sizeText()) +
                         (row->removeButton() ? u" | Remove"_qs : u""_qs);
        QCOMPARE(shown,
                 (QStringList{u"/a | Automatic | …"_qs,
                              u"/usr/share/ollama/.ollama/models | Belongs to \u201collama\u201d | …"_qs,
                              u"/var/lib/closed | Belongs to \u201csvc\u201d | Can\u2019t read"_qs,
                              u"/srv/custom | Added by you | … | Remove"_qs}));
        service.bytes = 3ull << 30;
        rig.finish(
            {listed(u"/a"_qs, false, 1 << 20), service, closed, listed(u"/srv/custom"_qs, true, 1 << 20)});
        // Two folders of 1 MB and the service's 3 GB. The unreadable store adds nothing and does
        // not keep the total from being shown.
        QCOMPARE(pane->totalLabel()->text(), formatMemoryBytes((2ull << 20) + (3ull << 30)));
        QCOMPARE(pane->folderRows()[2]->sizeText(), u"Can\u2019t read"_qs);
        // Every scan hands the stores again; the same ones measure nothing again.
        const qsizetype asked = rig.disk.requests.size();
        QVERIFY(rig.state.sample(scanned));
        // The stores are compared with those of the previous scan, and only a difference starts a
        // measurement. Otherwise every scan would walk all folders again.
        QCOMPARE(rig.disk.requests.size(), asked);
    }

    // The folders the latest scan found not answering (a network folder whose server is gone) are never
    // measured, as the walk would hang: the measurement is told of them, and a folder at or around one
    // says so in place of its size and is not offered to the file manager.
    void foldersThatDoNotAnswerSaySoAndAreNotMeasured() {
        StorageRig rig({u"/srv/custom"_qs});
        auto pane = rig.show();
        const QString huggingFace = rig.fixture.home.path(u".cache/huggingface"_qs);
        rig.finish({listed(u"/a"_qs, false, 1 << 20), listed(huggingFace, false, 1 << 20),
                    listed(u"/srv/custom"_qs, true, 1 << 20)});
        EngineSnapshot scanned;
        // Three different cases: a folder inside a listed one, a folder on no list so far, and a
        // custom folder itself. The first must silence the whole of ~/.cache/huggingface, because
        // a walk from there would run into it.
        scanned.notAnsweringFolders = {huggingFace + u"/hub"_qs, u"/mnt/nas/models"_qs, u"/srv/custom"_qs};
        QVERIFY(rig.state.sample(scanned));
        QCOMPARE(rig.disk.requests.last().notAnsweringFolders, scanned.notAnsweringFolders);
        ModelFolderSize silentHub = listed(huggingFace, false);
        silentHub.answers = false;
        ModelFolderSize silentCustom = listed(u"/srv/custom"_qs, true);
        silentCustom.answers = false;
        ModelFolderSize nas = listed(u"/mnt/nas/models"_qs, false);
        nas.answers = false;
        rig.finish({listed(u"/a"_qs, false, 2 << 20), silentHub, silentCustom, nas});
        // Only /a has a size. The custom folder keeps its Remove button, so the user can still
        // drop a folder whose server is gone.
        QCOMPARE(labels(*pane), (QStringList{u"/a | Automatic | 2 MB"_qs,
                                             u"~/.cache/huggingface | Automatic | Not answering"_qs,
                                             u"/srv/custom | Added by you | Not answering | Remove"_qs,
                                             u"/mnt/nas/models | Automatic | Not answering"_qs}));
        QCOMPARE(pane->folderRows()[1]->sizeText(), storagepane::notAnsweringText());
        // Nor offered to the file manager, which would hang on it too.
        QVERIFY(pane->folderRows()[0]->revealButton()->isEnabled());
        QVERIFY(!pane->folderRows()[1]->revealButton()->isEnabled());
        QCOMPARE(pane->totalLabel()->text(), formatMemoryBytes(2 << 20));
        // Folders that do not answer do not count as pending, so the 2 MB of /a are enough for the
        // bar.
        QCOMPARE(int(storagepane::summaryDetail(pane->folders())), int(storagepane::SummaryDetail::usageBar));

        // Once they answer again, all is measured again.
        const qsizetype asked = rig.disk.requests.size();
        // A sample without a snapshot names no silent folder. That differs from the scan before,
        // so one new measurement starts, this time with nothing to leave out.
        QVERIFY(rig.state.sample());
        QCOMPARE(rig.disk.requests.size(), asked + 1);
        QVERIFY(rig.disk.requests.last().notAnsweringFolders.isEmpty());
    }
};

// Starts a full application, since the tests show widgets and send them mouse clicks.
QTEST_MAIN(StorageSettingsTest)
#include "tst_StorageSettings.moc"
