// Two real processes of one user: the second start hands over to the first and ends.

#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>

#include <sys/stat.h>

using namespace tarnwell;

namespace {

QString probe() { return QStringLiteral(TARNWELL_SINGLE_INSTANCE_PROBE); }

bool waitForLine(QProcess& process, const QByteArray& line, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    QByteArray seen;
    while (!deadline.hasExpired()) {
        seen += process.readAllStandardOutput();
        if (seen.split('\n').contains(line))
            return true;
        process.waitForReadyRead(100);
    }
    return false;
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSecondStartRaisesTheFirstAndEnds() {
        QTemporaryDir runtime;
        const QString folder = runtime.filePath(QStringLiteral("tarnwell"));
        QProcess first;
        first.start(probe(), {folder});
        QVERIFY(waitForLine(first, "primary"));
        QCOMPARE(modeOf(folder), mode_t(0700));

        for (int start = 0; start < 2; ++start) {
            QProcess second;
            second.start(probe(), {folder});
            QVERIFY(second.waitForFinished(20000));
            QCOMPARE(second.exitCode(), 0);
            QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("handed-over"));
            QVERIFY(waitForLine(first, "activated"));
        }
        first.kill();
        first.waitForFinished();
    }

    // A later start launched with an activation token hands it over with its request, so the running
    // instance can bring its window forward as the desktop lets a launch do; a token that is not plain
    // (it comes from another process's environment) is dropped and the request still stands.
    void aSecondStartHandsOverItsActivationToken_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("X11 startup id") << QByteArray("DESKTOP_STARTUP_ID") << QByteArray("trayer-7-host_TIME123")
                                        << QByteArray("activated trayer-7-host_TIME123");
        QTest::newRow("Wayland token") << QByteArray("XDG_ACTIVATION_TOKEN") << QByteArray("2f1c-9a")
                                       << QByteArray("activated 2f1c-9a");
        QTest::newRow("not plain") << QByteArray("DESKTOP_STARTUP_ID") << QByteArray("a b\"c")
                                   << QByteArray("activated");
        QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray("activated");
    }
    void aSecondStartHandsOverItsActivationToken() {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, expected);
        QTemporaryDir runtime;
        const QString folder = runtime.filePath(QStringLiteral("tarnwell"));
        QProcess first;
        first.start(probe(), {folder});
        QVERIFY(waitForLine(first, "primary"));

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        if (!variable.isEmpty())
            environment.insert(QString::fromLatin1(variable), QString::fromLatin1(token));
        second.setProcessEnvironment(environment);
        second.start(probe(), {folder});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("handed-over"));
        QVERIFY(waitForLine(first, expected));
        first.kill();
        first.waitForFinished();
    }

    void aLockLeftByAKilledInstanceIsTakenOver() {
        QTemporaryDir runtime;
        const QString folder = runtime.filePath(QStringLiteral("tarnwell"));
        QProcess first;
        first.start(probe(), {folder});
        QVERIFY(waitForLine(first, "primary"));
        first.kill();
        first.waitForFinished();
        QVERIFY(QFile::exists(folder + QStringLiteral("/instance.lock")));

        QProcess next;
        next.start(probe(), {folder});
        QVERIFY(waitForLine(next, "primary"));
        next.kill();
        next.waitForFinished();
    }

    // The running instance ends while a later start waits for its answer (it was on its way out, held up
    // in its teardown): the later start becomes the one instance rather than give up.
    void aFirstThatEndsWhileAskedLeavesTheSecondTheOne() {
        QTemporaryDir runtime;
        const QString folder = runtime.filePath(QStringLiteral("tarnwell"));
        QProcess first;
        first.start(probe(), {folder});
        QVERIFY(waitForLine(first, "primary"));
        // It takes the connection (the system does) but answers nothing.
        QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);
        QProcess second;
        second.start(probe(), {folder});
        QVERIFY(second.waitForStarted(20000));
        QTest::qWait(500);
        first.kill();
        first.waitForFinished();
        QVERIFY(waitForLine(second, "primary"));
        second.kill();
        second.waitForFinished();
    }

    void aStrangerOnTheSocketIsNotObeyed() {
        QTemporaryDir runtime;
        SingleInstance instance(runtime.filePath(QStringLiteral("tarnwell")));
        QCOMPARE(instance.claim(), SingleInstance::Outcome::primary);
        QSignalSpy activations(&instance, &SingleInstance::activationRequested);
        // Something else than the request: answered with nothing and dropped.
        QLocalSocket socket;
        socket.connectToServer(instance.socketPath());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("delete everything\n");
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(activations.count(), 0);
        // The socket is for this user only.
        QCOMPARE(modeOf(instance.socketPath()) & 077, mode_t(0));
    }

    // A peer that sends part of the request, or nothing, is closed after a moment instead of being held
    // for ever; a whole request afterwards is still answered.
    void aPartialRequestIsNotHeldForEver_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("part of the request") << QByteArray("acti");
    }
    void aPartialRequestIsNotHeldForEver() {
        QFETCH(QByteArray, sent);
        QTemporaryDir runtime;
        SingleInstance instance(runtime.filePath(QStringLiteral("tarnwell")));
        QCOMPARE(instance.claim(), SingleInstance::Outcome::primary);
        QSignalSpy activations(&instance, &SingleInstance::activationRequested);
        QLocalSocket socket;
        socket.connectToServer(instance.socketPath());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(sent);
        QVERIFY(socket.waitForBytesWritten(5000) || sent.isEmpty());
        // "A moment" is a second or two; the wait here only keeps a broken build from hanging.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 8000);
        QCOMPARE(activations.count(), 0);

        QLocalSocket whole;
        whole.connectToServer(instance.socketPath());
        QVERIFY(whole.waitForConnected(5000));
        whole.write("activate\n");
        QTRY_COMPARE(activations.count(), 1);
    }

    void thePrivateFolder() {
        QTemporaryDir runtime;
        const QString open = runtime.filePath(QStringLiteral("open"));
        QVERIFY(QDir().mkdir(open));
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
        QVERIFY(SingleInstance::ensurePrivateDirectory(open));
        QCOMPARE(modeOf(open), mode_t(0700));

        // A link could lead anywhere: refused, and nothing is claimed through it.
        const QString link = runtime.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(open, link));
        QVERIFY(!SingleInstance::ensurePrivateDirectory(link));
        SingleInstance instance(link);
        QCOMPARE(instance.claim(), SingleInstance::Outcome::unavailable);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_SingleInstance.moc"
