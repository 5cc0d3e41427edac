#include "settings/widgets/SettingsScreen.h"
#include "settings/widgets/StorageSettingsPane.h"
#include "ui/SharedTexts.h"

#include "SettingsTestSupport.h"

#include <QComboBox>
#include <QPromise>
#include <QTextDocument>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace tarnwell;
using testing::SettingsFixture;

namespace {

// Folder walks that finish when the test says, so every state between listing and measuring shows.
struct ScriptedWalks {
    StorageFolderList::Measure measure() {
        return [this](const QString& path) {
            auto promise = std::make_shared<QPromise<quint64>>();
            promise->start();
            pending.append({path, promise});
            return promise->future();
        };
    }
    // Finishes the oldest walk with `bytes` and lets its count reach the pane.
    QString finishOldest(quint64 bytes) {
        auto [path, promise] = pending.takeFirst();
        promise->addResult(bytes);
        promise->finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return path;
    }
    QList<std::pair<QString, std::shared_ptr<QPromise<quint64>>>> pending;
};

struct StorageRig {
    StorageRig() {
        QDir().mkpath(fixture.home.path(u".ollama/models"_qs));
        QDir().mkpath(fixture.home.path(u".cache/huggingface"_qs));
        QDir().mkpath(fixture.home.path(u"models/gguf"_qs));
    }
    std::unique_ptr<StorageSettingsPane> show() {
        auto pane = std::make_unique<StorageSettingsPane>(*fixture.services, nullptr, walks.measure());
        pane->resize(700, 900);
        pane->show();
        return pane;
    }
    SettingsFixture fixture;
    ScriptedWalks walks;
};

QStringList labels(const StorageSettingsPane& pane) {
    QStringList shown;
    for (const StorageFolderRow* row : pane.folderRows()) {
        QString text = row->label() + u" | "_qs + storagepane::originText(row->folder().isCustom);
        text += row->isMeasuring() ? u" | …"_qs : u" | "_qs + row->sizeText();
        if (row->removeButton())
            text += u" | Remove"_qs;
        shown << text;
    }
    return shown;
}

ModelFolderSize folder(std::optional<quint64> bytes) {
    return {u"/f"_qs + QString::number(bytes.value_or(7)), false, bytes};
}

} // namespace

class StorageSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsMergeDefaultsWithTheUsersFoldersByResolvedPath() {
        StorageRig rig;
        const QString home = rig.fixture.home.path();
        QVERIFY(QFile::link(home + u"/.ollama/models"_qs, home + u"/ollama-link"_qs));
        rig.fixture.preferences->setCustomModelFolderPaths(
            {home + u"/models/gguf"_qs, home + u"/ollama-link"_qs, home + u"/.cache/huggingface/"_qs,
             u"/nonexistent/tarnwell/models"_qs});
        auto pane = rig.show();
        // The same folder through a link or another spelling is listed once, under its first entry.
        QCOMPARE(labels(*pane), (QStringList{u"~/.ollama/models | Automatic | …"_qs,
                                             u"~/.cache/huggingface | Automatic | …"_qs,
                                             u"~/models/gguf | Added by you | … | Remove"_qs,
                                             u"/nonexistent/tarnwell/models | Added by you | … | Remove"_qs}));
        QCOMPARE(pane->totalLabel()->text(), u"0"_qs);
        QVERIFY(pane->measuringLabel()->isVisible());
        QVERIFY(!pane->usageBar()->isVisible());

        // One folder at a time, in list order.
        QCOMPARE(rig.walks.pending.size(), 1);
        QCOMPARE(rig.walks.finishOldest(3ull << 30), home + u"/.ollama/models"_qs);
        QCOMPARE(labels(*pane).first(), u"~/.ollama/models | Automatic | 3 GB"_qs);
        // The bar shows as soon as one count is above 0, while others are still measured.
        QVERIFY(pane->usageBar()->isVisible());
        QVERIFY(!pane->measuringLabel()->isVisible());
        rig.walks.finishOldest(0);
        rig.walks.finishOldest(3ull << 20);
        rig.walks.finishOldest(0);
        QVERIFY(rig.walks.pending.isEmpty());
        QCOMPARE(labels(*pane).last(), u"/nonexistent/tarnwell/models | Added by you | 0 | Remove"_qs);
        QCOMPARE(pane->usageBar()->segmentWidths().size(), 2);
        QCOMPARE(pane->totalLabel()->text(), formatMemoryBytes((3ull << 30) + (3ull << 20)));
        // Showing measures nothing again and stores nothing.
        QVERIFY(rig.fixture.analytics.events.isEmpty());
    }

    void aRemovedFolderGoesAtOnceAndTheRestAreMeasuredAgain() {
        StorageRig rig;
        const QString gguf = rig.fixture.home.path(u"models/gguf"_qs);
        rig.fixture.preferences->setCustomModelFolderPaths({gguf, u"/srv/models"_qs, gguf + u"/"_qs});
        auto pane = rig.show();
        while (!rig.walks.pending.isEmpty())
            rig.walks.finishOldest(1 << 20);
        QCOMPARE(pane->folderRows().size(), 4);

        QTest::mouseClick(pane->folderRows()[2]->removeButton(), Qt::LeftButton);
        // Only the exact text goes; its other spelling stays stored and now lists the folder.
        QCOMPARE(rig.fixture.preferences->customModelFolderPaths(), (QStringList{u"/srv/models"_qs, gguf + u"/"_qs}));
        QStringList shown = labels(*pane);
        QCOMPARE(shown, (QStringList{u"~/.ollama/models | Automatic | …"_qs, u"~/.cache/huggingface | Automatic | …"_qs,
                                     u"/srv/models | Added by you | … | Remove"_qs,
                                     u"~/models/gguf/ | Added by you | … | Remove"_qs}));
        QCOMPARE(pane->totalLabel()->text(), u"0"_qs);
        QCOMPARE(pane->folderCardRows().size(), 5);
        // Removing the last added folder, then a late count for it from the earlier run is dropped.
        QTest::mouseClick(pane->folderRows()[3]->removeButton(), Qt::LeftButton);
        QTest::mouseClick(pane->folderRows()[2]->removeButton(), Qt::LeftButton);
        QCOMPARE(pane->folderRows().size(), 2);
        while (!rig.walks.pending.isEmpty())
            rig.walks.finishOldest(5 << 20);
        QCOMPARE(labels(*pane), (QStringList{u"~/.ollama/models | Automatic | 5 MB"_qs,
                                             u"~/.cache/huggingface | Automatic | 5 MB"_qs}));
        QVERIFY(rig.fixture.analytics.events.isEmpty());
    }

    void withNoFolderTheCardSaysSoAndOffersToAdd() {
        SettingsFixture fixture;
        ScriptedWalks walks;
        StorageSettingsPane pane(*fixture.services, nullptr, walks.measure());
        pane.show();
        QCOMPARE(pane.folderCardRows().size(), 2);
        auto* empty = qobject_cast<SettingsRow*>(pane.folderCardRows().first());
        QVERIFY(empty);
        QCOMPARE(empty->label(), u"No model folders found"_qs);
        QCOMPARE(pane.totalLabel()->text(), u"0"_qs);
        QVERIFY(!pane.measuringLabel()->isVisible());
        QVERIFY(!pane.usageBar()->isVisible());

        // Added in the chooser's order; a text already stored is skipped and stores nothing.
        fixture.foldersToChoose = {u"/data/b"_qs, u"/data/a"_qs};
        QTest::mouseClick(pane.addButton(), Qt::LeftButton);
        QCOMPARE(fixture.preferences->customModelFolderPaths(), (QStringList{u"/data/b"_qs, u"/data/a"_qs}));
        QCOMPARE(fixture.folderDialogStarts, QStringList{fixture.home.layout().homeDirectory()});
        QCOMPARE(labels(pane), (QStringList{u"/data/b | Added by you | … | Remove"_qs,
                                            u"/data/a | Added by you | … | Remove"_qs}));
        const qsizetype walksBefore = walks.pending.size();
        QSignalSpy stored(fixture.preferences.get(), &AppPreferences::customModelFolderPathsChanged);
        fixture.foldersToChoose = {u"/data/a"_qs};
        QTest::mouseClick(pane.addButton(), Qt::LeftButton);
        QCOMPARE(stored.size(), 0);
        QCOMPARE(walks.pending.size(), walksBefore);
    }

    void aPathThatLooksLikeMarkupShowsAsItIs() {
        StorageRig rig;
        const QString odd = u"/srv/<b>models</b> & <img src=x>"_qs;
        rig.fixture.preferences->setCustomModelFolderPaths({odd});
        auto pane = rig.show();
        StorageFolderRow* row = pane->folderRows().last();
        QCOMPARE(row->label(), odd);
        QCOMPARE(row->labelView()->textFormat(), Qt::PlainText);
        QTextDocument tip;
        tip.setHtml(row->toolTip());
        QCOMPARE(tip.toPlainText(), odd);
    }

    void revealShowsTheListedPath() {
        StorageRig rig;
        auto pane = rig.show();
        QTest::mouseClick(pane->folderRows()[1]->revealButton(), Qt::LeftButton);
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(rig.fixture.revealer.paths(), QStringList{rig.fixture.home.path(u".cache/huggingface"_qs)});
    }

    void summaryFollowsTheCounts_data() {
        QTest::addColumn<QList<ModelFolderSize>>("folders");
        QTest::addColumn<QString>("total");
        QTest::addColumn<int>("detail");
        using D = storagepane::SummaryDetail;
        QTest::newRow("no folders") << QList<ModelFolderSize>{} << u"0"_qs << int(D::nothing);
        QTest::newRow("all unmeasured") << QList{folder(std::nullopt)} << u"0"_qs << int(D::measuring);
        QTest::newRow("all zero") << QList{folder(0), folder(quint64(0))} << u"0"_qs << int(D::nothing);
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

    // The folders outside the listed ones where the scan found models, each sized by its models.
    void foldersOfScannedModels_data() {
        QTest::addColumn<QList<DetectedModel>>("models");
        QTest::addColumn<QStringList>("folders");
        const auto at = [](const QString& path, quint64 size, const QString& resolved = {}) {
            DetectedModel model;
            model.id = u"gguf/"_qs + path;
            model.diskPath = path;
            model.diskSize = size;
            if (!resolved.isEmpty())
                model.fileFacts = ModelFileFacts{resolved, std::nullopt};
            return model;
        };
        QTest::newRow("inside a listed folder")
            << QList{at(u"/home/u/.ollama/models/blobs/sha256-1"_qs, 500)} << QStringList();
        QTest::newRow("Documents and GPT4All")
            << QList{at(u"/home/u/Documents/models/a.gguf"_qs, 500),
                     at(u"/home/u/.local/share/nomic.ai/GPT4All/b.gguf"_qs, 700),
                     at(u"/home/u/Documents/models/c.gguf"_qs, 100)}
            << QStringList{u"/home/u/.local/share/nomic.ai/GPT4All | 700"_qs,
                           u"/home/u/Documents/models | 600"_qs};
        QTest::newRow("a folder takes in the folders below it, not its namesakes")
            << QList{at(u"/home/u/Documents/models/sub/a.gguf"_qs, 500),
                     at(u"/home/u/Documents/models/b.gguf"_qs, 100),
                     at(u"/home/u/Documents/models-old/c.gguf"_qs, 10)}
            << QStringList{u"/home/u/Documents/models | 600"_qs, u"/home/u/Documents/models-old | 10"_qs};
        QTest::newRow("a link into a listed folder")
            << QList{at(u"/home/u/models/link.gguf"_qs, 500, u"/home/u/.ollama/models/blobs/sha256-1"_qs)}
            << QStringList();
        QTest::newRow("one file named twice")
            << QList{at(u"/srv/models/blobs/sha256-1"_qs, 500), at(u"/srv/models/blobs/sha256-1"_qs, 500)}
            << QStringList{u"/srv/models/blobs | 500"_qs};
        DetectedModel remote;
        remote.id = u"ollama/remote"_qs;
        remote.diskSize = 9;
        QTest::newRow("no path") << QList{remote} << QStringList();
    }
    void foldersOfScannedModels() {
        QFETCH(QList<DetectedModel>, models);
        QFETCH(QStringList, folders);
        QStringList found;
        for (const ModelFolderSize& folder : storagepane::foldersOfScannedModels(
                 models, {u"/home/u/.ollama/models"_qs, u"/home/u/.cache/huggingface"_qs})) {
            QVERIFY(folder.holdsScannedModels);
            QVERIFY(!folder.isCustom);
            found << folder.path + u" | "_qs + QString::number(folder.bytes.value_or(0));
        }
        QCOMPARE(found, folders);
    }

    // Every folder the scan found models in counts in "of models across all folders": those outside the
    // listed folders come last, say so and are sized by their models without a walk; they follow the
    // scans.
    void foldersWhereTheScanFoundModelsCount() {
        StorageRig rig;
        auto pane = rig.show();
        while (!rig.walks.pending.isEmpty())
            rig.walks.finishOldest(1 << 20);
        const auto at = [&rig](const QString& relative, quint64 size) {
            DetectedModel model;
            model.id = u"gguf/"_qs + relative;
            model.diskPath = rig.fixture.home.path(relative);
            model.diskSize = size;
            return model;
        };
        const QList<DetectedModel> scan{at(u".ollama/models/blobs/sha256-1"_qs, 1 << 20),
                                        at(u"Documents/models/a.gguf"_qs, 3ull << 30),
                                        at(u".local/share/nomic.ai/GPT4All/b.gguf"_qs, 2ull << 30)};
        pane->folderList().setScannedModels(scan);
        QStringList shown;
        for (const StorageFolderRow* row : pane->folderRows())
            shown << row->label() + u" | "_qs + storagepane::originText(row->folder()) + u" | "_qs +
                         (row->isMeasuring() ? u"…"_qs : row->sizeText());
        QCOMPARE(shown, (QStringList{u"~/.ollama/models | Automatic | "_qs + formatMemoryBytes(1 << 20),
                                     u"~/.cache/huggingface | Automatic | "_qs + formatMemoryBytes(1 << 20),
                                     u"~/.local/share/nomic.ai/GPT4All | Models found here | "_qs +
                                         formatMemoryBytes(2ull << 30),
                                     u"~/Documents/models | Models found here | "_qs +
                                         formatMemoryBytes(3ull << 30)}));
        QVERIFY(rig.walks.pending.isEmpty());
        QCOMPARE(pane->totalLabel()->text(), formatMemoryBytes((2ull << 20) + (5ull << 30)));
        QCOMPARE(pane->usageBar()->segmentWidths().size(), 4);
        QVERIFY(pane->folderRows()[3]->removeButton() == nullptr);

        // The next scan's sizes land in place; a folder the user adds takes the scan's folder in.
        const StorageFolderRow* gpt4all = pane->folderRows()[2];
        QList<DetectedModel> grown = scan;
        grown[2].diskSize = 4ull << 30;
        pane->folderList().setScannedModels(grown);
        QVERIFY(pane->folderRows()[2] == gpt4all);
        QCOMPARE(gpt4all->sizeText(), formatMemoryBytes(4ull << 30));
        QDir().mkpath(rig.fixture.home.path(u"Documents/models"_qs));
        storagepane::addCustomFolders(*rig.fixture.preferences,
                                      {rig.fixture.home.path(u"Documents/models"_qs)});
        QCOMPARE(pane->folderRows().size(), 4);
        QCOMPARE(pane->folderRows()[2]->folder().path, rig.fixture.home.path(u"Documents/models"_qs));
        QVERIFY(pane->folderRows()[2]->folder().isCustom);
        QVERIFY(pane->folderRows()[3]->folder().holdsScannedModels);
    }

    void aTinyFolderStillGetsItsSegment() {
        const QList<ModelFolderSize> folders{{u"/a"_qs, false, 999000}, {u"/b"_qs, false, 0},
                                             {u"/c"_qs, true, std::nullopt}, {u"/d"_qs, true, 1000}};
        const QList<double> widths = storagepane::usageSegmentWidths(folders, 500);
        QCOMPARE(widths.size(), 2);
        QCOMPARE(widths[0], 499.5);
        QCOMPARE(widths[1], storagepane::segmentMinimumWidth);
    }

    void pickersShowStoredValuesAsTheyAreAndReportChoices() {
        SettingsFixture fixture(false, {{u"pref.storage.neverRunAfterDays"_qs, 45}});
        auto pane = std::make_unique<StorageSettingsPane>(*fixture.services);
        pane->show();
        QCOMPARE(pane->neverRunPicker()->currentIndex(), -1);
        QCOMPARE(pane->neverRunPicker()->itemText(0), u"14 days of monitoring"_qs);
        QCOMPARE(pane->unusedPicker()->currentText(), u"90 days"_qs);
        QCOMPARE(pane->deletionPicker()->currentText(), u"Move to Trash"_qs);
        QCOMPARE(fixture.preferences->neverRunAfterDays(), 45);
        QVERIFY(fixture.analytics.events.isEmpty());

        pane->neverRunPicker()->activated(2);
        pane->deletionPicker()->activated(1);
        pane->unusedPicker()->activated(0);
        QCOMPARE(fixture.preferences->neverRunAfterDays(), 60);
        QCOMPARE(fixture.preferences->deletionBehaviour(), DeletionBehaviour::permanent);
        QCOMPARE(fixture.analytics.settingChanges(),
                 (QStringList{u"never_run_after_days=\"60\""_qs, u"deletion_behaviour=\"permanent\""_qs,
                              u"unused_threshold_days=\"30\""_qs}));
    }

    void theScreenMeasuresRealFoldersOffTheMainThread() {
        StorageRig rig;
        rig.fixture.home.writeFile(u".ollama/models/blobs/sha256-1"_qs, QByteArray(1 << 20, 'o'));
        rig.fixture.navigation.setSettingsPane(SettingsPane::storage);
        SettingsScreen screen(*rig.fixture.services);
        screen.show();
        auto* pane = qobject_cast<StorageSettingsPane*>(screen.currentPane());
        QVERIFY(pane);
        QTRY_VERIFY(!pane->folderRows().isEmpty() && !pane->folderRows().last()->isMeasuring());
        QCOMPARE(pane->folderRows().size(), 2);
        QVERIFY(*pane->folderRows().first()->folder().bytes >= quint64(1 << 20));
        QVERIFY(pane->usageBar()->isVisible());
    }

    // Another user's store that detection found (Ollama's system service) is listed after the default
    // folders, says whose it is and counts in the total; one that cannot be read says so in place of a
    // size. Only a change of the stores lists and measures again.
    void otherUsersStoresAreListedCountedAndSayWhose() {
        StorageRig rig;
        rig.fixture.preferences->setCustomModelFolderPaths({u"/srv/custom"_qs});
        auto pane = rig.show();
        while (!rig.walks.pending.isEmpty())
            rig.walks.finishOldest(1 << 20);
        const QList<OtherUsersModelStore> stores{
            {u"/usr/share/ollama/.ollama/models"_qs, u"ollama"_qs, Runtime::ollama, true},
            {u"/var/lib/closed"_qs, u"svc"_qs, Runtime::ollama, false}};
        pane->folderList().setOtherUsersStores(stores);

        QStringList shown;
        for (const StorageFolderRow* row : pane->folderRows())
            shown << row->label() + u" | "_qs + storagepane::originText(row->folder()) + u" | "_qs +
                         (row->isMeasuring() ? u"…"_qs : row->sizeText()) +
                         (row->removeButton() ? u" | Remove"_qs : u""_qs);
        QCOMPARE(
            shown,
            (QStringList{u"~/.ollama/models | Automatic | …"_qs, u"~/.cache/huggingface | Automatic | …"_qs,
                         u"/usr/share/ollama/.ollama/models | Belongs to \u201collama\u201d | …"_qs,
                         u"/var/lib/closed | Belongs to \u201csvc\u201d | Can\u2019t read"_qs,
                         u"/srv/custom | Added by you | … | Remove"_qs}));
        for (const quint64 bytes : {1ull << 20, 1ull << 20, 3ull << 30, 0ull, 0ull})
            rig.walks.finishOldest(bytes);
        QCOMPARE(pane->totalLabel()->text(), formatMemoryBytes((2ull << 20) + (3ull << 30)));
        QCOMPARE(pane->folderRows()[3]->sizeText(), u"Can\u2019t read"_qs);

        // Every scan hands the stores again; the same ones change nothing.
        pane->folderList().setOtherUsersStores(stores);
        QVERIFY(rig.walks.pending.isEmpty());
        pane->folderList().setOtherUsersStores({});
        QCOMPARE(pane->folderRows().size(), 3);
    }

    // The folders the latest scan found not answering (a network folder whose server is gone) are never
    // measured, as the walk would hang: a listed folder at or around one says so in place of its size,
    // and one no listed folder holds is listed after the others. Once they answer, all is measured again.
    void foldersThatDoNotAnswerSaySoAndAreNotMeasured() {
        StorageRig rig;
        rig.fixture.preferences->setCustomModelFolderPaths({u"/srv/custom"_qs});
        auto pane = rig.show();
        while (!rig.walks.pending.isEmpty())
            rig.walks.finishOldest(1 << 20);
        const QString hub = rig.fixture.home.path(u".cache/huggingface/hub"_qs);
        pane->folderList().setNotAnsweringFolders({hub, u"/mnt/nas/models"_qs, u"/srv/custom"_qs});
        QCOMPARE(labels(*pane), (QStringList{u"~/.ollama/models | Automatic | …"_qs,
                                             u"~/.cache/huggingface | Automatic | Not answering"_qs,
                                             u"/srv/custom | Added by you | Not answering | Remove"_qs,
                                             u"/mnt/nas/models | Automatic | Not answering"_qs}));
        QCOMPARE(pane->folderRows()[1]->sizeText(), storagepane::notAnsweringText());
        // Nor offered to the file manager, which would hang on it too.
        QVERIFY(pane->folderRows()[0]->revealButton()->isEnabled());
        QVERIFY(!pane->folderRows()[1]->revealButton()->isEnabled());
        QCOMPARE(rig.walks.pending.size(), 1);
        QCOMPARE(rig.walks.finishOldest(2 << 20), rig.fixture.home.path(u".ollama/models"_qs));
        QVERIFY(rig.walks.pending.isEmpty());
        QCOMPARE(pane->totalLabel()->text(), formatMemoryBytes(2 << 20));
        QCOMPARE(int(storagepane::summaryDetail(pane->folderList().folders())), int(storagepane::SummaryDetail::usageBar));

        pane->folderList().setNotAnsweringFolders({});
        QCOMPARE(labels(*pane), (QStringList{u"~/.ollama/models | Automatic | …"_qs,
                                             u"~/.cache/huggingface | Automatic | …"_qs,
                                             u"/srv/custom | Added by you | … | Remove"_qs}));
        QCOMPARE(rig.walks.pending.size(), 1);
    }
};

QTEST_MAIN(StorageSettingsTest)
#include "tst_StorageSettings.moc"
