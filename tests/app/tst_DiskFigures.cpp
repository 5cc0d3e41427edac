// One figure for the room models take, over a temporary home as the application measures it: Activity's
// "On disk" is the Storage pane's total (the configured folders, a folder where models were found that no
// one configured, another user's store), and a file of two names in two runtimes' folders counts once.

#include "app/ShellRules.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/TarnwellApp.h"
#include "monitoring/ActivityModel.h"
#include "preferences/PreferenceKeys.h"
#include "settings/widgets/StorageSettingsPane.h"
#include "ui/AppNavigation.h"
#include "ui/SharedTexts.h"

#include "../adapters/FakeOllamaServerFacts.h"
#include "AppTestSupport.h"

#include <QFile>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

constexpr qint64 megabyte = 1024 * 1024;

bool allMeasured(const StorageSettingsPane& pane) {
    const QList<StorageFolderRow*> rows = pane.folderRows();
    return !rows.isEmpty() && std::none_of(rows.begin(), rows.end(),
                                           [](const StorageFolderRow* row) { return row->isMeasuring(); });
}

} // namespace

class DiskFiguresTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void activitysFigureIsTheStorageTotalEachFileOnce() {
        TemporaryHome home;
        // The user's own folder.
        home.writeFile(QStringLiteral("mine/weights.bin"), QByteArray(megabyte, 'm'));
        // A model of LM Studio's, hard-linked into ~/models, where the file scan finds it as a second
        // model: one file, two names.
        const QString original =
            home.writeSparseFile(QStringLiteral(".lmstudio/models/pub/x/x.gguf"), 200 * megabyte);
        home.makeFolder(QStringLiteral("models"));
        QCOMPARE(::link(QFile::encodeName(original).constData(),
                        QFile::encodeName(home.path(QStringLiteral("models/x.gguf"))).constData()),
                 0);
        // Models in a folder nobody configured.
        home.writeSparseFile(QStringLiteral("Documents/models/y.gguf"), 150 * megabyte);
        // Ollama's system store, its service user's.
        home.writeFile(QStringLiteral("usr/share/ollama/.ollama/models/blobs/sha256-1"),
                       QByteArray(megabyte, 's'));
        auto ollama = std::make_shared<FakeOllamaServerFacts>();
        const QString serviceHome = home.path(QStringLiteral("usr/share/ollama"));
        ollama->folderOwners.insert(serviceHome, 64'999);
        ollama->accounts.insert(64'999, {QStringLiteral("ollama"), serviceHome});

        auto defaults = std::make_unique<InMemoryUserDefaults>();
        defaults->setValue(shell::onboardingCompletedKey, true);
        defaults->setValue(QString(prefkeys::customModelFolderPaths),
                           QStringList{home.path(QStringLiteral("mine"))});
        AppServices::Options options = appOptions(home, std::move(defaults));
        // The machine's places are below the home: /usr/share/ollama is <home>/usr/share/ollama.
        options.systemRoot = home.path();
        options.adjustDetection = [&](LiveDetectionOptions& detection) {
            quieten(detection);
            detection.ollamaServer = ollama;
        };
        TarnwellApp app(std::move(options));
        app.start();
        ActivityModel& activity = app.services().activity();
        // The first sample starts the measurement.
        QTRY_VERIFY_WITH_TIMEOUT(activity.diskUsed().has_value(), 60'000);
        QVERIFY2(!activity.snapshot().otherUsersStores.isEmpty(), "the system store was not found");

        app.openScreen(Screen::settings);
        app.services().navigation().setSettingsPane(SettingsPane::storage);
        StorageSettingsPane* pane = nullptr;
        QTRY_VERIFY((pane = app.mainWindow()->findChild<StorageSettingsPane*>()) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(allMeasured(*pane) && !activity.isMeasuringDisk(), 60'000);

        // One figure, read by both.
        const quint64 onDisk = *activity.diskUsed();
        QCOMPARE(pane->totalLabel()->text(), formatMemoryBytes(onDisk));
        QStringList rows;
        for (const StorageFolderRow* row : pane->folderRows())
            rows << row->label();
        QVERIFY2(rows.contains(QStringLiteral("~/mine")), qPrintable(rows.join(u',')));
        QVERIFY2(rows.contains(QStringLiteral("~/Documents/models")), qPrintable(rows.join(u',')));
        QVERIFY2(rows.contains(QStringLiteral("~/usr/share/ollama/.ollama/models")),
                 qPrintable(rows.join(u',')));
        // The models in ~/Documents count, and the file of two names takes its room once: its walk in LM
        // Studio's folder counted it, so ~/models adds nothing for it.
        QVERIFY(onDisk >= quint64(150 * megabyte));
        QVERIFY2(onDisk < quint64(200 * megabyte), qPrintable(QString::number(onDisk)));
    }
};

QTEST_MAIN(DiskFiguresTest)
#include "tst_DiskFigures.moc"
