// The application started for real on a throw-away home: the live engine scans this machine's process
// table, the loop samples, the watchers take each sample. What must hold however often the window and
// the tray icon come and go: one engine, one live state, one sampling loop.

#include "actions/ModelActions.h"
#include "app/tray/widgets/TrayController.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/RootView.h"
#include "app/widgets/SidebarView.h"
#include "app/widgets/TarnwellApp.h"
#include "monitoring/ActivityModel.h"
#include "preferences/AppPreferences.h"
#include "preferences/LaunchAtLogin.h"
#include "ui/AppNavigation.h"
#include "watchers/SampleIngestionCoordinator.h"

#include "AppTestSupport.h"
#include "DesktopLaunch.h"
#include "FakeStatusNotifierWatcher.h"

#include <QAction>
#include <QApplication>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

class AppWiringTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Started before the panel: the window is the only way in, so closing it would quit. Once the
    // panel's tray host comes, the icon shows and closing the window only hides it.
    void aTrayThatComesLaterLetsTheWindowCloseToIt() {
        FakeStatusNotifierWatcher panel;
        TemporaryHome home;
        TarnwellApp app(appOptions(home));
        app.start();
        QVERIFY(!app.hasTrayIcon());
        QVERIFY(QApplication::quitOnLastWindowClosed());

        QVERIFY(panel.appear());
        panel.registerHost();
        QTRY_VERIFY(app.hasTrayIcon());
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        app.mainWindow()->close();
        QVERIFY(!app.mainWindow()->isVisible());
        QTest::qWait(50);
        QCOMPARE(quitting.size(), 0);
    }

    void repeatedAppearancesKeepOneLoopOneEngineOneModel() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home));
        QCOMPARE(app.services().engineBuildCount(), 0);
        app.start();
        QVERIFY(!app.hasTrayIcon()); // no tray here: the window is the way in
        QVERIFY(QApplication::quitOnLastWindowClosed());
        QVERIFY(app.mainWindow()->isVisible());
        ActivityModel& model = app.services().activity();
        QCOMPARE(app.services().engineBuildCount(), 1);
        QVERIFY(model.isSamplingStarted());
        QCOMPARE(model.foregroundSamplingConsumerCount(), 1);

        // The first sample reaches the watchers.
        QTRY_VERIFY_WITH_TIMEOUT(app.services().ingestion().lastIngestedAt().has_value(), 60000);
        QCOMPARE(app.services().ingestion().lastIngestedAt(), model.lastSampledAt());
        QVERIFY(model.hasLoadedOnce());

        QSignalSpy samples(&model, &ActivityModel::snapshotChanged);
        for (int round = 0; round < 3; ++round) {
            app.mainWindow()->close();
            QCOMPARE(model.foregroundSamplingConsumerCount(), 0);
            // The tray icon coming on screen wires again.
            app.services().wireServices();
            app.showMainWindow();
            QCOMPARE(model.foregroundSamplingConsumerCount(), 1);
            QCOMPARE(&app.services().activity(), &model);
        }
        QCOMPARE(app.services().engineBuildCount(), 1);
        // A second loop would sample at once; the one loop waits its 10 s.
        QTest::qWait(1500);
        QCOMPARE(samples.count(), 0);
    }

    // Reclaim Space offers the loose model files the search finds in its folders; the application's
    // action service may move those to the Trash, and still nothing from outside the model folders.
    void looseModelFilesCanLeaveForTheTrash() {
        TemporaryHome home;
        qputenv("XDG_DATA_HOME", home.path(QStringLiteral(".local/share")).toUtf8());
        TarnwellApp app(appOptions(home));
        const auto model = [&](const QString& relative) {
            DetectedModel loose;
            loose.id = QStringLiteral("gguf/") + relative;
            loose.name = QFileInfo(relative).completeBaseName();
            loose.diskPath = home.writeFile(relative, "GGUF");
            loose.diskSize = 4;
            return loose;
        };
        const QList<DetectedModel> models{model(QStringLiteral("Documents/models/bge-small.gguf")),
                                          model(QStringLiteral("models/llama-2-7b.gguf")),
                                          model(QStringLiteral("Downloads/mistral-7b.gguf"))};
        QFuture<TrashOutcome> moving = app.services().actionService().trash(models);
        QTRY_VERIFY_WITH_TIMEOUT(moving.isFinished(), 20000);
        const TrashOutcome outcome = moving.result();
        QCOMPARE(outcome.trashedIDs, QStringList({models[0].id, models[1].id}));
        QCOMPARE(outcome.failures.size(), 1);
        QCOMPARE(outcome.failures.first().modelID, models[2].id);
        QVERIFY(QFile::exists(home.path(QStringLiteral(".local/share/Trash/files/bge-small.gguf"))));
        QVERIFY(QFile::exists(home.path(QStringLiteral(".local/share/Trash/files/llama-2-7b.gguf"))));
        QVERIFY(QFile::exists(*models[2].diskPath));
        qunsetenv("XDG_DATA_HOME");
    }

    // Run from an AppImage, the program lies in the AppImage's mount, which is gone at the next login: the
    // login item starts the AppImage itself, its path kept whole however odd, as a desktop reads it back.
    void launchAtLoginStartsTheAppImage() {
        if (!hasDesktopLauncher())
            QSKIP("gio is not installed");
        TemporaryHome home;
        const QString appImage = writeLaunchRecorder(
            home, QStringLiteral("Apps \"new\" $HOME `x` ; (y)/Tarnwell 1.0 (x86_64).AppImage"));
        qputenv("APPIMAGE", QFile::encodeName(appImage));
        TarnwellApp app(appOptions(home));
        qunsetenv("APPIMAGE");
        QVERIFY(app.windowServices().launchAtLogin.setLaunchAtLogin(true));
        QCOMPARE(launchAndRecord(home, app.windowServices().launchAtLogin.entryPath()),
                 (appImage + QStringLiteral("|0")).toUtf8());
    }

    void settingsCommandOpensTheWindowOnSettings() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home));
        app.start();
        AppNavigation& navigation = app.services().navigation();
        navigation.setSelection(Screen::models);
        QVERIFY(app.rootView()->sidebar()->isVisible());
        app.mainWindow()->close();
        QVERIFY(!app.mainWindow()->isVisible());

        QCOMPARE(app.settingsAction()->text(), QStringLiteral("Settings…"));
        QCOMPARE(app.settingsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        app.settingsAction()->trigger();
        QVERIFY(app.mainWindow()->isVisible());
        QCOMPARE(navigation.selection(), Screen::settings);
        QCOMPARE(navigation.returnScreen(), Screen::models);
        QVERIFY(!app.rootView()->sidebar()->isVisible());

        // Again while Settings shows: the screen to return to stays.
        app.settingsAction()->trigger();
        QCOMPARE(navigation.returnScreen(), Screen::models);
        navigation.closeSettings();
        QCOMPARE(navigation.selection(), Screen::models);
        QVERIFY(app.rootView()->sidebar()->isVisible());
    }

    void theKeyTriggersTheCommand() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home));
        app.start();
        QVERIFY(QTest::qWaitForWindowActive(app.mainWindow()));
        QTest::keyClick(app.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(app.services().navigation().selection(), Screen::settings);
    }
};

QTEST_MAIN(AppWiringTest)
#include "tst_AppWiring.moc"
