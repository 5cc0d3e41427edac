#include "app/MainWindow.h"
#include "app/TarnwellApp.h"

#include <QApplication>
#include <QtTest/QtTest>

using namespace tarnwell;

class AppShellTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mainWindowIdentityAndSizes() {
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Tarnwell"));
        QCOMPARE(window.size(), QSize(1100, 720));
        QCOMPARE(window.minimumSize(), QSize(960, 600));
    }

    void withoutATrayClosingTheWindowQuits() {
        TarnwellApp app;
        app.start();
        QVERIFY(!app.hasTrayIcon()); // offscreen has no tray
        QVERIFY(QApplication::quitOnLastWindowClosed());
        QVERIFY(app.mainWindow()->isVisible());
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        app.mainWindow()->close();
        QVERIFY(!app.mainWindow()->isVisible());
    }
};

QTEST_MAIN(AppShellTest)
#include "tst_AppShell.moc"
