/*
 * Runs process termination and file revealing against the live system: real sleep children, their
 * entries in /proc and a session bus. A process is identified by pid, executable path and start
 * time together, so each quit test reads these while its child still runs and then alters one of
 * them to see the request refused. Requests go either straight to the terminator or from a
 * locator, which turns a snapshot or a registry lookup into applications, through the quit
 * requester to the terminator. The reveal tests put a fake file manager on the bus, then take it
 * away to see the fallback to opening the folder.
 */
#include "ActionTestSupport.h"

#include "TemporaryHome.h"
#include "actions/HostApplications.h"
#include "detection/ApplicationWorkspace.h"
#include "detection/KnownAppRegistry.h"
#include "platform/Paths.h"
#include "platform/linux/LiveFileRevealer.h"
#include "platform/linux/LiveProcessTerminator.h"
#include "platform/linux/ProcStat.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// A stand-in for the desktop's file manager on the test's own session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Holds one entry per call, each with that call's whole list of URIs, so a size of 1 also
    // proves that the manager was asked only once.
    QList<QStringList> shown;

public Q_SLOTS:
    // QtDBus finds the slot by its name and argument types, an array of strings and a string, so
    // changing either parameter makes the incoming call miss it.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

// Reports the list the test has put in running and ignores the process samples it is handed, so
// what a locator learns about the process itself must come from the sampler.
class FakeWorkspace : public ApplicationWorkspace {
public:
    QList<RunningApplication> runningApplications(const QList<ProcessSample>&) const override {
        return running;
    }
    std::optional<QString> applicationLocation(const QString&) const override { return std::nullopt; }
    QList<RunningApplication> running;
};

// Follows the kernel's link to the program file. The result is empty once the process has ended,
// so read it while the child is alive.
QString executableOf(qint64 pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

// The optional can be empty, so the tests that rely on a real value check it before they go on.
std::optional<quint64> startTimeOf(qint64 pid) {
    return processStartTime("/proc", qint32(pid));
}

// A child that sleeps until it is told to end.
std::unique_ptr<QProcess> startSleeper() {
    // Destroying a QProcess kills a child that is still running, so a check that fails and returns
    // early leaves no sleeper behind.
    auto process = std::make_unique<QProcess>();
    // Thirty seconds is well beyond the 5000 ms waits below, so a child that ends within one of
    // them was ended by a signal and not by its own timer.
    process->start(QStandardPaths::findExecutable(QStringLiteral("sleep")), {QStringLiteral("30")});
    // Waiting until the program has been started matters for the callers: before that, the pid is
    // 0 or its /proc link may still name the test binary instead of sleep.
    if (!process->waitForStarted())
        qFatal("could not start sleep");
    return process;
}

} // namespace

// Qt Test runs the private slots as separate tests in the order they are declared. A failed
// QVERIFY or QCOMPARE returns from its slot at once, so cleanup at the end of a slot is then
// skipped.
class TestQuitAndReveal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void terminatesAChildOfOurs() {
        auto child = startSleeper();
        const qint32 pid = qint32(child->processId());
        const QString program = executableOf(pid);
        const std::optional<quint64> started = startTimeOf(pid);
        QVERIFY(started);
        LiveProcessTerminator terminator;
        QCOMPARE(terminator.requestTermination(pid, program, started), ProcessTerminating::Result::delivered);
        QVERIFY(child->waitForFinished(5000));
        // QProcess reports CrashExit for a child ended by a signal, whereas a sleep that ran out
        // would give NormalExit.
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        // waitForFinished has collected the child, so the pid no longer exists and the same
        // arguments now give gone, which is kept apart from refused.
        QCOMPARE(terminator.requestTermination(pid, program, started), ProcessTerminating::Result::gone);
    }

    // The first instance of a program has quit and a second one runs under the pid the scan recorded:
    // same user, same program, but not the process the scan saw, so it is left alone.
    void refusesASecondInstanceOfTheSameProgram() {
        auto first = startSleeper();
        const qint32 firstPID = qint32(first->processId());
        const QString program = executableOf(firstPID);
        const std::optional<quint64> firstStarted = startTimeOf(firstPID);
        QVERIFY(firstStarted);
        first->kill();
        QVERIFY(first->waitForFinished(5000));

        // Started at least one clock tick later, so its start time differs from the first one's.
        QTest::qWait(50);
        auto second = startSleeper();
        const qint32 secondPID = qint32(second->processId());
        const std::optional<quint64> secondStarted = startTimeOf(secondPID);
        QVERIFY(secondStarted);
        // Guards the premise of the test: with equal start times the two instances could not be
        // told apart and the refusals below would prove nothing.
        QVERIFY(*secondStarted > *firstStarted);
        // With the same program and the same user, the start time is the only thing left that can
        // cause a refusal.
        QCOMPARE(executableOf(secondPID), program);
        LiveProcessTerminator terminator;
        // The pid is never reused on demand, so the second instance stands at the recorded pid with the
        // first one's start time.
        QCOMPARE(terminator.requestTermination(secondPID, program, firstStarted),
                 ProcessTerminating::Result::refused);
        // One tick too late is refused as well, so the times must be equal; it is not enough that
        // the process is no newer than the recorded one.
        QCOMPARE(terminator.requestTermination(secondPID, program, *secondStarted + 1),
                 ProcessTerminating::Result::refused);
        // An unknown start time counts as no match, not as permission to skip the check.
        QCOMPARE(terminator.requestTermination(secondPID, program, std::nullopt),
                 ProcessTerminating::Result::refused);
        // waitForFinished returns false when the time runs out, so this shows the child still
        // running 200 ms after the three refusals.
        QVERIFY(!second->waitForFinished(200));

        // Through the quit requester: a snapshot taken of the first instance does not quit the second.
        EngineSnapshot snapshot;
        DetectedApp app;
        app.id = QStringLiteral("org.example.Host");
        app.bundleID = app.id;
        app.name = QStringLiteral("Host");
        app.isRunning = true;
        app.pid = secondPID;
        snapshot.apps = {app};
        // The locator joins the application to its process by pid: the application gives the name,
        // this entry the path and start time.
        ProcessSample process;
        process.id = secondPID;
        process.executablePath = program;
        process.startTime = firstStarted;
        snapshot.processes = {process};
        WorkspaceAppQuitRequester stale(
            std::make_shared<SnapshotHostApplicationLocator>([snapshot] { return snapshot; }),
            std::make_shared<LiveProcessTerminator>());
        // The flag is true when the terminator refuses and false when the request is delivered. A
        // result is returned either way because the application is still running.
        QCOMPARE(stale.requestQuit(QStringLiteral("org.example.Host")),
                 std::optional(AppQuitRequesting::Result{QStringLiteral("Host"), true}));
        QVERIFY(!second->waitForFinished(200));

        // With the second instance's own start time the request goes out.
        QCOMPARE(terminator.requestTermination(secondPID, program, secondStarted),
                 ProcessTerminating::Result::delivered);
        QVERIFY(second->waitForFinished(5000));
    }

    void refusesWhatItMustNotTouch() {
        auto child = startSleeper();
        const qint32 pid = qint32(child->processId());
        const QString program = executableOf(pid);
        const std::optional<quint64> started = startTimeOf(pid);
        LiveProcessTerminator terminator;
        QCOMPARE(terminator.requestTermination(1, QStringLiteral("/sbin/init"), startTimeOf(1)),
                 ProcessTerminating::Result::refused);
        // Path and start time both match here, so the refusal comes from the pid being the test's
        // own.
        QCOMPARE(terminator.requestTermination(qint32(::getpid()), executableOf(::getpid()), startTimeOf(::getpid())),
                 ProcessTerminating::Result::refused);
        // The pid now runs another program than the caller saw: a reused pid is never hit.
        QCOMPARE(terminator.requestTermination(pid, QStringLiteral("/usr/bin/other"), started),
                 ProcessTerminating::Result::refused);
        // An empty path is not a wildcard: without a known program there is nothing to compare the
        // process with.
        QCOMPARE(terminator.requestTermination(pid, QString(), started), ProcessTerminating::Result::refused);
        // A process of another user.
        LiveProcessTerminator otherUser(::getuid() + 1);
        // The constructor takes the user id whose processes may be ended. The other arguments are
        // the child's true ones, so only the user differs.
        QCOMPARE(otherUser.requestTermination(pid, program, started), ProcessTerminating::Result::refused);
        // One wait covers the refusals above: had any of them sent a signal, the child would have
        // ended by now.
        QVERIFY(!child->waitForFinished(200));
        child->kill();
        child->waitForFinished();
    }

    void quitRequesterUsesTheLatestSnapshot() {
        auto child = startSleeper();
        const qint32 pid = qint32(child->processId());
        EngineSnapshot snapshot;
        DetectedApp app;
        app.id = QStringLiteral("org.example.Host");
        app.bundleID = app.id;
        app.isRunning = true;
        app.pid = pid;
        app.installURL = QStringLiteral("/usr/share/applications/org.example.Host.desktop");
        // The copy keeps the live child's pid, so only isRunning being false can keep it from
        // being quit.
        DetectedApp stopped = app;
        stopped.id = stopped.name = QStringLiteral("Stopped");
        stopped.bundleID = QStringLiteral("org.example.Stopped");
        stopped.isRunning = false;
        // The order matters further down, where apps[1] is edited as the running application.
        snapshot.apps = {stopped, app};
        ProcessSample process;
        process.id = pid;
        process.executablePath = executableOf(pid);
        process.startTime = startTimeOf(pid);
        snapshot.processes = {process};

        // The lambda holds its own copy of the snapshot as it is now. Later edits to the local
        // variable do not reach this locator, which is why the second half builds a new one.
        auto locator = std::make_shared<SnapshotHostApplicationLocator>([snapshot] { return snapshot; });
        const QList<HostApplication> found = locator->runningApplications(QStringLiteral("org.example.Host"));
        QCOMPARE(found.size(), 1);
        // The application was given no name, and the empty string arrives as no name at all. The
        // requester then falls back to "the app" in its result.
        QCOMPARE(found[0].name, std::nullopt);
        QCOMPARE(found[0].executablePath, process.executablePath);
        QCOMPARE(found[0].startTime, process.startTime);
        QCOMPARE(found[0].bundleLocation, app.installURL);

        WorkspaceAppQuitRequester requester(locator, std::make_shared<LiveProcessTerminator>());
        QCOMPARE(requester.requestQuit(QStringLiteral("org.example.Stopped")), std::nullopt);
        QCOMPARE(requester.requestQuit(QStringLiteral("org.example.Host")),
                 std::optional(AppQuitRequesting::Result{QStringLiteral("the app"), false}));
        // Besides proving the signal arrived, this collects the child, so the next request finds
        // no process at that pid.
        QVERIFY(child->waitForFinished(5000));
        // The process is gone now: the application has already closed.
        QCOMPARE(requester.requestQuit(QStringLiteral("org.example.Host")), std::nullopt);

        // A pid the snapshot pairs with another program is refused.
        auto other = startSleeper();
        snapshot.apps[1].pid = qint32(other->processId());
        snapshot.apps[1].name = QStringLiteral("Host");
        snapshot.processes[0].id = qint32(other->processId());
        snapshot.processes[0].executablePath = QStringLiteral("/opt/host/bin/host");
        // The start time is the real one, so the refusal rests on the path alone.
        snapshot.processes[0].startTime = startTimeOf(other->processId());
        WorkspaceAppQuitRequester stale(
            std::make_shared<SnapshotHostApplicationLocator>([snapshot] { return snapshot; }),
            std::make_shared<LiveProcessTerminator>());
        QCOMPARE(stale.requestQuit(QStringLiteral("org.example.Host")),
                 std::optional(AppQuitRequesting::Result{QStringLiteral("Host"), true}));
        QVERIFY(!other->waitForFinished(200));
        other->kill();
        other->waitForFinished();
    }

    void quitRequesterLooksAfreshThroughTheRegistry() {
        auto child = startSleeper();
        const qint32 pid = qint32(child->processId());
        KnownApp entry;
        entry.bundleID = QStringLiteral("org.example.Host");
        entry.name = QStringLiteral("Host");
        entry.runtimes = {Runtime::llamaCpp};
        auto registry = std::make_shared<KnownAppRegistry>(QList<KnownApp>{entry});
        auto workspace = std::make_shared<FakeWorkspace>();
        workspace->running = {
            RunningApplication{QStringLiteral("org.example.Host"), QStringLiteral("Host"), pid,
                               QStringLiteral("/usr/share/applications/org.example.Host.desktop")}};
        // The sampler below counts into this variable by reference, so it is declared before the
        // locator and outlives it.
        int samples = 0;
        auto locator = std::make_shared<RegistryHostApplicationLocator>(registry, workspace, [&samples, pid] {
            ++samples;
            ProcessSample process;
            process.id = pid;
            process.executablePath = executableOf(pid);
            process.startTime = startTimeOf(pid);
            return QList<ProcessSample>{process};
        });
        // The lower-case "host" still finds the entry registered as "org.example.Host", so
        // identifiers are matched without regard to case.
        const QList<HostApplication> found = locator->runningApplications(QStringLiteral("org.example.host"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].name, std::optional<QString>(QStringLiteral("Host")));
        QCOMPARE(found[0].pid, pid);
        QVERIFY(locator->runningApplications(QStringLiteral("org.example.Other")).isEmpty());

        WorkspaceAppQuitRequester requester(locator, std::make_shared<LiveProcessTerminator>());
        QCOMPARE(requester.requestQuit(QStringLiteral("org.example.Host")),
                 std::optional(AppQuitRequesting::Result{QStringLiteral("Host"), false}));
        QVERIFY(child->waitForFinished(5000));
        // Two direct lookups and one quit request make three samples, so no process list is
        // carried over from one lookup to the next.
        QCOMPARE(samples, 3);
    }

    void revealsThroughTheFileManagerInterface() {
        TemporaryHome home;
        const QString file = home.writeFile(QStringLiteral("models/my model.gguf"), "x");

        // A connection of its own, separate from the sessionBus() one the revealer uses, lets the
        // fake leave the bus later without cutting off the revealer.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fm"));
        QVERIFY(bus.isConnected());
        FakeFileManager manager;
        // The object goes up before the service name, so nobody can find the name while there is
        // still nothing behind it to answer.
        QVERIFY(bus.registerObject(LiveFileRevealer::objectPath, &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(LiveFileRevealer::service));

        QStringList opened;
        auto opener = [&opened](const QString& folder) {
            opened.append(folder);
            return true;
        };
        LiveFileRevealer revealer(QDBusConnection::sessionBus(), opener);
        // The slot runs in the thread that owns the manager, so reveal is moved to a pool thread
        // and this one stays free to serve the call.
        QVERIFY(awaitResult(QtConcurrent::run([&] { return revealer.reveal(file); })));
        QCOMPARE(manager.shown.size(), 1);
        // The space in the file name must arrive escaped, so the URI ends in "my%20model.gguf".
        QCOMPARE(manager.shown[0], QStringList(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)));
        QVERIFY(opened.isEmpty());

        // Without a file manager on the bus, the parent folder is opened, never the file.
        QVERIFY(bus.unregisterService(LiveFileRevealer::service));
        bus.unregisterObject(LiveFileRevealer::objectPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
        // The same revealer is used again, so it must notice that the service has gone and not
        // rely on its earlier success.
        QVERIFY(awaitResult(QtConcurrent::run([&] { return revealer.reveal(file); })));
        QCOMPARE(opened, QStringList(home.path(QStringLiteral("models"))));

        // Nothing at the path: a failure, not a success.
        QVERIFY(!revealer.reveal(home.path(QStringLiteral("models/gone.gguf"))));
        QVERIFY(!revealer.reveal(QStringLiteral("relative.gguf")));
        // With no file manager and an opener that reports failure, no way of showing the file is
        // left, and reveal passes the failure on.
        LiveFileRevealer failing(QDBusConnection::sessionBus(), [](const QString&) { return false; });
        QVERIFY(!awaitResult(QtConcurrent::run([&] { return failing.reveal(file); })));
    }

    // A name goes to the file manager by its bytes, whatever its encoding: a Latin-1 "café" is one byte
    // E9 on disk, not the three of the character that stands for it in the listing.
    void revealsANameByItsBytes_data() {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("uriEnd");
        // A hex escape swallows all hex digits that follow it, so the character after each one in
        // these rows must not be a digit or a letter from a to f. Here it is a full stop.
        QTest::newRow("Latin-1") << QByteArray("models") << QByteArray("caf\xE9.gguf")
                                 << QByteArray("/models/caf%E9.gguf");
        QTest::newRow("UTF-8") << QByteArray("models") << QByteArray("caf\xC3\xA9.gguf")
                               << QByteArray("/models/caf%C3%A9.gguf");
        // Covers bad bytes in the folder along with characters that have a meaning in URIs: left
        // unescaped, "#" would start a fragment and "%" an escape. "a b#%.gguf" becomes
        // "a%20b%23%25.gguf".
        QTest::newRow("folder not UTF-8") << QByteArray("d\xE9p\xF4t") << QByteArray("a b#%.gguf")
                                          << QByteArray("/d%E9p%F4t/a%20b%23%25.gguf");
    }
    void revealsANameByItsBytes() {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, uriEnd);
        // Declared before the cleanup guard, so it is destroyed after it and finds the oddly named
        // entries already removed.
        TemporaryHome home;
        const QByteArray homeBytes = QFile::encodeName(home.path());
        // Made with the system call because a name given as QString would be encoded on the way,
        // and a lone E9 byte would not reach the disk.
        QVERIFY(::mkdir((homeBytes + '/' + folder).constData(), 0700) == 0);
        const QByteArray fileBytes = homeBytes + '/' + folder + '/' + name;
        const int descriptor = ::open(fileBytes.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(descriptor >= 0);
        ::close(descriptor);
        // The temporary home cannot remove names that are not UTF-8 itself.
        const auto removeByBytes = qScopeGuard([&] {
            ::unlink(fileBytes.constData());
            ::rmdir((homeBytes + '/' + folder).constData());
        });
        // The path as a scan lists it.
        const QString file = paths::fromNativeBytes(fileBytes);

        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fm"));
        FakeFileManager manager;
        QVERIFY(bus.registerObject(LiveFileRevealer::objectPath, &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(LiveFileRevealer::service));
        QStringList opened;
        LiveFileRevealer revealer(QDBusConnection::sessionBus(), [&opened](const QString& shown) {
            opened.append(shown);
            return true;
        });
        QVERIFY(awaitResult(QtConcurrent::run([&] { return revealer.reveal(file); })));
        QCOMPARE(manager.shown.size(), 1);
        // The expected URI is joined as text from the home folder's URI and the row's ending.
        // Building it from the file's QString would encode the characters as UTF-8 and lose the
        // original bytes.
        QCOMPARE(manager.shown[0], QStringList(QUrl::fromLocalFile(home.path()).toString(QUrl::FullyEncoded) +
                                               QString::fromLatin1(uriEnd)));

        // Without a file manager, the folder opened is the one the file lies in.
        QVERIFY(bus.unregisterService(LiveFileRevealer::service));
        bus.unregisterObject(LiveFileRevealer::objectPath);
        // The rows share one connection name, and connectToBus hands back an open connection of
        // that name, so each row gives it up for the next to start afresh.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
        QVERIFY(awaitResult(QtConcurrent::run([&] { return revealer.reveal(file); })));
        QCOMPARE(opened.size(), 1);
        // Compared as bytes, since the opener gets a QString: in the last row the folder must turn
        // back into "d", E9, "p", F4, "t" exactly.
        QCOMPARE(paths::nativeBytes(opened[0]), homeBytes + '/' + folder);
    }
};

// Creates a QCoreApplication, so the tests have an event loop for the bus and the waits but need
// no display. The moc output is included below because the Q_OBJECT classes are defined in a
// source file.
QTEST_GUILESS_MAIN(TestQuitAndReveal)
#include "tst_QuitAndReveal.moc"
