// A folder the user added in Settings → Storage that lies on a mount whose server is gone: every look at
// it blocks, for the whole test. The application over a temporary home still samples on time, opens the
// Storage pane at once and says the folder does not answer there, answers a second start, and quits
// promptly; nothing looks at the folder on the main thread.

#include "app/ShellRules.h"
#include "app/SingleInstance.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/TarnwellApp.h"
#include "monitoring/ActivityModel.h"
#include "preferences/PreferenceKeys.h"
#include "settings/StoragePaneRules.h"
#include "settings/widgets/StorageSettingsPane.h"
#include "ui/AppNavigation.h"

#include "../detection/HangingFolderLooks.h"
#include "AppTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

// Well past what a sample of a small home takes on a loaded machine under the sanitizers, far below the
// hang.
constexpr int onTime = 20'000;

const StorageFolderRow* rowOf(const StorageSettingsPane& pane, const QString& path) {
    for (const StorageFolderRow* row : pane.folderRows()) {
        if (row->folder().path == path)
            return row;
    }
    return nullptr;
}

} // namespace

class HungCustomFolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCustomFolderThatHangsFreezesNothing() {
        TemporaryHome home;
        const QString dead = home.makeFolder(QStringLiteral("mnt/dead/models"));
        home.writeFile(QStringLiteral(".ollama/models/blobs/sha256-1"), QByteArray(1 << 20, 'o'));
        auto looks = std::make_shared<HangingFolderLooks>(dead);

        auto defaults = std::make_unique<InMemoryUserDefaults>();
        defaults->setValue(shell::onboardingCompletedKey, true);
        defaults->setValue(QString(prefkeys::customModelFolderPaths), QStringList{dead});
        AppServices::Options options = appOptions(home, std::move(defaults));
        options.folderLooks = looks;
        options.adjustDetection = [](LiveDetectionOptions& detection) {
            quieten(detection);
            detection.walkTimeLimit = 1s;
        };

        // This process is the one instance, as the program is.
        SingleInstance instance(home.path(QStringLiteral("run")));
        QCOMPARE(instance.claim(), SingleInstance::Outcome::primary);
        auto app = std::make_unique<TarnwellApp>(std::move(options));
        int activations = 0;
        connect(&instance, &SingleInstance::activationRequested, app.get(), [&] { ++activations; });

        // The window's first sample arrives on time.
        QElapsedTimer elapsed;
        elapsed.start();
        app->start();
        ActivityModel& activity = app->services().activity();
        QTRY_VERIFY_WITH_TIMEOUT(activity.hasLoadedOnce(), onTime);

        // The Storage pane opens at once, and says the folder does not answer.
        elapsed.restart();
        app->openScreen(Screen::settings);
        app->services().navigation().setSettingsPane(SettingsPane::storage);
        auto* pane = app->mainWindow()->findChild<StorageSettingsPane*>();
        QVERIFY(pane);
        QVERIFY2(elapsed.elapsed() < onTime, "opening the pane waited on the folder");
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(*pane, dead) && !rowOf(*pane, dead)->folder().answers, onTime);
        QCOMPARE(rowOf(*pane, dead)->sizeText(), storagepane::notAnsweringText());
        QTRY_VERIFY_WITH_TIMEOUT(!activity.isMeasuringDisk(), onTime);
        QVERIFY(activity.diskUsed().has_value());
        // Samples go on.
        const QFuture<void> again = activity.sampleOnce();
        QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), onTime);

        // A second start speaks to this one.
        QProcess second;
        second.start(QStringLiteral(TARNWELL_SINGLE_INSTANCE_PROBE), {home.path(QStringLiteral("run"))});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, onTime);
        QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("handed-over"));
        QTRY_COMPARE(activations, 1);

        // Quit is prompt, whatever the folder waits on.
        elapsed.restart();
        app.reset();
        QVERIFY2(elapsed.elapsed() < 2000,
                 qPrintable(QStringLiteral("quit took %1 ms").arg(elapsed.elapsed())));
        QVERIFY(looks->entered() >= 1);
        QVERIFY2(!looks->lookedOnMainThread(), "a folder was looked at on the main thread");
        looks->letGo();
    }
};

QTEST_MAIN(HungCustomFolderTest)
#include "tst_HungCustomFolder.moc"
