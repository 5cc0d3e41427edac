// The folder-walk threads: a walk that never returns (a folder whose server is gone) holds up nothing at
// exit.

#include <QCoreApplication>
#include <QProcess>
#include <QtTest/QtTest>

class FolderWalkPoolTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aWalkThatNeverReturnsDoesNotHoldTheExit() {
        QProcess child;
        child.setProgram(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/detection_walk_exit_child"));
        child.start();
        QVERIFY(child.waitForStarted(10'000));
        QVERIFY(child.waitForReadyRead(30'000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("walking"));
        // Ended at once after main, whatever the walk waits on; far more than that on a loaded machine
        // under the sanitizers, far less than never.
        const bool ended = child.waitForFinished(10'000);
        if (!ended)
            child.kill();
        QVERIFY2(ended, "the exit waited for the walk");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(FolderWalkPoolTest)
#include "tst_FolderWalkPool.moc"
