#include "detection/ProcessScanner.h"
#include "detection/linux/LiveProcessSource.h"
#include "platform/Paths.h"
#include "platform/linux/LiveClock.h"

#include "FakeClock.h"
#include "FakeProcessSource.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

using namespace tarnwell;
using namespace std::chrono_literals;

namespace {

const ProcessSample* findSample(const QList<ProcessSample>& samples, qint32 pid) {
    for (const ProcessSample& sample : samples)
        if (sample.id == pid)
            return &sample;
    return nullptr;
}

// A /proc of our own making: stat, cgroup and environ files per process.
class FakeProc {
public:
    QString root() const { return directory_.path(); }
    void add(int pid, const QByteArray& name, int parent, const QByteArray& flags = "4194304",
             const QByteArray& state = "S", const QByteArray& cgroup = {}, const QByteArray& environ = {},
             quint64 startTime = 1) {
        const QString folder = root() + QLatin1Char('/') + QString::number(pid);
        QDir().mkpath(folder);
        write(folder + QStringLiteral("/stat"), QByteArray::number(pid) + " (" + name + ") " + state + ' ' +
                                                    QByteArray::number(parent) + " 1 1 0 -1 " + flags +
                                                    " 0 0 0 0 10 10 0 0 20 0 1 0 " +
                                                    QByteArray::number(startTime) + " 1 3\n");
        if (!cgroup.isEmpty())
            write(folder + QStringLiteral("/cgroup"), cgroup + '\n');
        if (!environ.isEmpty())
            write(folder + QStringLiteral("/environ"), environ);
    }
    // Rewrites the stat line of `pid` with the given figures; the fields after the resident size are the
    // program's code and stack addresses.
    void setStat(int pid, const QByteArray& name, quint64 startTime, quint64 userTicks, quint64 residentPages,
                 const QByteArray& codeAndStack = "4194304 4200000 140737488350000") {
        write(folder(pid) + QStringLiteral("/stat"),
              QByteArray::number(pid) + " (" + name + ") S 1 1 1 0 -1 4194304 0 0 0 0 " +
                  QByteArray::number(userTicks) + " 10 0 0 20 0 1 0 " + QByteArray::number(startTime) +
                  " 1000 " + QByteArray::number(residentPages) + " 18446744073709551615 " + codeAndStack + "\n");
    }
    void setStatus(int pid, quint64 anonymousKilobytes) {
        write(folder(pid) + QStringLiteral("/status"),
              "Name:\tx\nRssAnon:\t" + QByteArray::number(anonymousKilobytes) + " kB\n");
    }
    void setExecutable(int pid, const QString& target) {
        const QString link = folder(pid) + QStringLiteral("/exe");
        QFile::remove(link);
        QFile::link(target, link);
    }
    void remove(int pid) { QDir(folder(pid)).removeRecursively(); }

private:
    QString folder(int pid) const {
        const QString path = root() + QLatin1Char('/') + QString::number(pid);
        QDir().mkpath(path);
        return path;
    }
    static void write(const QString& path, const QByteArray& contents) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(contents);
    }
    QTemporaryDir directory_;
};

// The task information of every readable process of a source, as the scanner hands it on.
QHash<qint32, ProcessTaskInfo> readableProcesses(const LiveProcessSource& source) {
    QHash<qint32, ProcessTaskInfo> processes;
    for (const qint32 pid : source.listAllPIDs()) {
        if (const auto reading = source.readProcess(pid))
            processes.insert(pid, reading->task);
    }
    return processes;
}

} // namespace

class ProcessScannerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cpuPercent_data() {
        QTest::addColumn<quint64>("firstNanos");
        QTest::addColumn<quint64>("secondNanos");
        QTest::addColumn<double>("elapsedSeconds");
        QTest::addColumn<double>("expected");
        QTest::newRow("half a core") << 1'000'000'000ULL << 6'000'000'000ULL << 10.0 << 50.0;
        QTest::newRow("two and a half cores") << 0ULL << 25'000'000'000ULL << 10.0 << 250.0;
        QTest::newRow("idle") << 7ULL << 7ULL << 10.0 << 0.0;
        QTest::newRow("no time passed") << 0ULL << 5'000'000'000ULL << 0.0 << 0.0;
        QTest::newRow("processor time fell back") << 9'000'000'000ULL << 1'000'000'000ULL << 10.0 << 0.0;
    }
    void cpuPercent() {
        QFETCH(quint64, firstNanos);
        QFETCH(quint64, secondNanos);
        QFETCH(double, elapsedSeconds);
        QFETCH(double, expected);
        testing::FakeProcessSource source;
        testing::FakeClock clock;
        source.add(100, QStringLiteral("/usr/bin/ollama")).task = testing::taskWith(1000, firstNanos);
        ProcessScanner scanner(source, clock);
        QCOMPARE(scanner.sample().at(0).cpuPercent, 0.0); // first reading of a process
        clock.advanceSeconds(elapsedSeconds);
        source.processes[100].task = testing::taskWith(1000, secondNanos);
        QCOMPARE(scanner.sample().at(0).cpuPercent, expected);
    }

    void lowerProcessorTimeReplacesTheReading() {
        testing::FakeProcessSource source;
        testing::FakeClock clock;
        source.add(7).task = testing::taskWith(1, 50'000'000'000ULL);
        ProcessScanner scanner(source, clock);
        scanner.sample();
        clock.advanceSeconds(10);
        source.processes[7].task = testing::taskWith(1, 1'000'000'000ULL); // pid reused
        QCOMPARE(scanner.sample().at(0).cpuPercent, 0.0);
        clock.advanceSeconds(10);
        source.processes[7].task = testing::taskWith(1, 6'000'000'000ULL);
        QCOMPARE(scanner.sample().at(0).cpuPercent, 50.0);
    }

    void aNewProcessUnderAnOldPidStartsWithoutAReading() {
        testing::FakeProcessSource source;
        testing::FakeClock clock;
        source.add(7).task = testing::taskWith(1, 1'000'000'000ULL, 100);
        ProcessScanner scanner(source, clock);
        QCOMPARE(scanner.sample().at(0).startTime, std::optional<quint64>(100));
        clock.advanceSeconds(10);
        // More processor time than the old process had, but a later start: another process.
        source.processes[7].task = testing::taskWith(1, 6'000'000'000ULL, 900);
        const QList<ProcessSample> samples = scanner.sample();
        QCOMPARE(samples.at(0).cpuPercent, 0.0);
        QCOMPARE(samples.at(0).startTime, std::optional<quint64>(900));
        clock.advanceSeconds(10);
        source.processes[7].task = testing::taskWith(1, 11'000'000'000ULL, 900);
        QCOMPARE(scanner.sample().at(0).cpuPercent, 50.0);
    }

    void wallClockChangesDoNotDistortProcessorUse() {
        testing::FakeProcessSource source;
        testing::FakeClock clock;
        source.add(7).task = testing::taskWith(1, 0);
        ProcessScanner scanner(source, clock);
        scanner.sample();
        clock.advanceSeconds(10);
        clock.setWallTime(clock.now().addDays(-1));
        source.processes[7].task = testing::taskWith(1, 5'000'000'000ULL);
        const QList<ProcessSample> samples = scanner.sample();
        QCOMPARE(samples.at(0).cpuPercent, 50.0);
        QCOMPARE(samples.at(0).sampledAt, clock.now());
    }

    void vanishedProcessesLoseTheirReading() {
        testing::FakeProcessSource source;
        testing::FakeClock clock;
        source.add(7).task = testing::taskWith(1, 0);
        ProcessScanner scanner(source, clock);
        scanner.sample();
        source.processes[7].task.reset(); // unreadable this time: skipped and forgotten
        clock.advanceSeconds(10);
        QVERIFY(scanner.sample().isEmpty());
        source.processes[7].task = testing::taskWith(1, 5'000'000'000ULL);
        clock.advanceSeconds(10);
        QCOMPARE(scanner.sample().at(0).cpuPercent, 0.0);
    }

    void fieldsAndFallbacks() {
        testing::FakeProcessSource source;
        testing::FakeClock clock;
        auto& server = source.add(300, QStringLiteral("/usr/local/bin/ollama"));
        server.task = testing::taskWith(4096, 0);
        server.footprint = 2048;
        server.bundleID = QStringLiteral("ai.ollama");
        source.add(0); // never a process
        source.add(-4);
        auto& commandOnly = source.add(12);
        commandOnly.task = testing::taskWith(8192, 0);
        commandOnly.command = QStringLiteral("kworker");
        source.add(13).task = testing::taskWith(1, 0); // neither path nor command
        source.pids.append(99);                      // listed, but gone before its information was read
        source.add(5, QStringLiteral("/opt/LM Studio/lm-studio")).task.reset();

        ProcessScanner scanner(source, clock);
        const QList<ProcessSample> samples = scanner.sample();
        QCOMPARE(samples.size(), 3);
        QCOMPARE(samples.at(0).id, 300);
        QCOMPARE(samples.at(1).id, 12);
        QCOMPARE(samples.at(2).id, 13);

        const ProcessSample& first = samples.at(0);
        QCOMPARE(first.name, QStringLiteral("ollama"));
        QCOMPARE(first.executablePath, QStringLiteral("/usr/local/bin/ollama"));
        QCOMPARE(first.bundleID, QStringLiteral("ai.ollama"));
        QCOMPARE(first.residentMemory, 4096ULL);
        QCOMPARE(first.physicalFootprint, 2048ULL);

        QCOMPARE(samples.at(1).name, QStringLiteral("kworker"));
        QVERIFY(samples.at(1).executablePath.isEmpty());
        QVERIFY(!samples.at(1).bundleID);
        QCOMPARE(samples.at(1).physicalFootprint, 8192ULL); // unreadable footprint: the resident figure
        QCOMPARE(samples.at(2).name, QStringLiteral("pid 13"));

        for (const ProcessSample& sample : samples)
            QCOMPARE(sample.sampledAt, clock.now());
    }

    void emptyListingGivesNoSamples() {
        testing::FakeProcessSource source;
        testing::FakeClock clock;
        ProcessScanner scanner(source, clock);
        QVERIFY(scanner.sample().isEmpty());
    }

    // The real process table: this test process and a child it starts.
    void liveProcessTable() {
        LiveProcessSource source;
        ProcessScanner scanner(source, LiveClock::shared());
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const qint32 childPID = static_cast<qint32>(child.processId());

        const QList<ProcessSample> samples = scanner.sample();
        child.kill();
        child.waitForFinished();

        const ProcessSample* self = findSample(samples, static_cast<qint32>(::getpid()));
        QVERIFY(self);
        QCOMPARE(self->executablePath, paths::resolved(QCoreApplication::applicationFilePath()));
        QCOMPARE(self->name, QFileInfo(self->executablePath).fileName());
        QVERIFY(self->residentMemory > 0);
        QVERIFY(self->physicalFootprint > 0);

        const ProcessSample* sleeper = findSample(samples, childPID);
        QVERIFY(sleeper);
        QCOMPARE(sleeper->name, QFileInfo(sleeper->executablePath).fileName());
        QVERIFY(sleeper->executablePath.endsWith(QLatin1String("sleep")));
        QVERIFY(sleeper->residentMemory > 0);
        QVERIFY(!sleeper->bundleID);

        QSet<qint32> seen;
        for (const ProcessSample& sample : samples) {
            QVERIFY(sample.id > 0);
            QVERIFY(!seen.contains(sample.id));
            seen.insert(sample.id);
            QVERIFY(!sample.name.isEmpty());
        }
    }

    void statLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("parent");
        QTest::addColumn<quint64>("ticks");
        QTest::addColumn<quint64>("pages");
        QTest::addColumn<quint64>("started");
        QTest::newRow("plain") << QByteArray("42 (ollama) S 1 42 42 0 -1 4194560 100 0 0 0 150 50 0 0 20 0 "
                                             "12 0 300 1000000 2500 18446744073709551615 1 1 0")
                               << true << 1 << 200ULL << 2500ULL << 300ULL;
        QTest::newRow("name with spaces and parentheses")
            << QByteArray("7 (a) b (c) R 3 7 7 0 -1 0 0 0 0 0 5 6 0 0 20 0 1 0 17 1 9\n") << true << 3 << 11ULL
            << 9ULL << 17ULL;
        QTest::newRow("cut short") << QByteArray("7 (x) S 1 2 3") << false << 0 << 0ULL << 0ULL << 0ULL;
        QTest::newRow("no name") << QByteArray("garbage") << false << 0 << 0ULL << 0ULL << 0ULL;
    }
    void statLines() {
        QFETCH(QByteArray, line);
        QFETCH(bool, parses);
        const auto stat = LiveProcessSource::parseStat(line);
        QCOMPARE(stat.has_value(), parses);
        if (!parses)
            return;
        QFETCH(int, parent);
        QFETCH(quint64, ticks);
        QFETCH(quint64, pages);
        QFETCH(quint64, started);
        QCOMPARE(stat->parentPID, parent);
        QCOMPARE(stat->userTicks + stat->systemTicks, ticks);
        QCOMPARE(stat->residentPages, pages);
        QCOMPARE(stat->startTime, std::optional(started));
    }

    void footprintFromStatus() {
        const QByteArray status =
            "Name:\tollama\nVmRSS:\t  9000 kB\nRssAnon:\t  5000 kB\nRssFile:\t 3000 kB\n"
            "RssShmem:\t  1000 kB\nVmSwap:\t   200 kB\n";
        QCOMPARE(LiveProcessSource::footprintFromStatus(status), std::optional<quint64>(6200ULL * 1024));
        QCOMPARE(LiveProcessSource::footprintFromStatus("RssAnon:\t10 kB\n"), std::optional<quint64>(10240));
        QVERIFY(!LiveProcessSource::footprintFromStatus("Name:\tx\nVmRSS:\t1 kB\n"));
        QVERIFY(!LiveProcessSource::footprintFromStatus(QByteArray()));
    }

    // A process that sleeps from one scan to the next is read from its stat line alone: each other figure
    // is read again as soon as what it depends on moves, and a new process under the pid is read whole.
    void laterReadingsRereadWhatMoved_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<quint64>("startTime");
        QTest::addColumn<quint64>("userTicks");
        QTest::addColumn<quint64>("residentPages");
        QTest::addColumn<QByteArray>("codeAndStack");
        QTest::addColumn<bool>("rereadsPath");
        QTest::addColumn<bool>("rereadsFootprint");
        const QByteArray same = "4194304 4200000 140737488350000";
        QTest::newRow("nothing moved") << QByteArray("ollama") << 100ULL << 5ULL << 1000ULL << same << false << false;
        QTest::newRow("processor time grew") << QByteArray("ollama") << 100ULL << 6ULL << 1000ULL << same << false
                                             << true;
        QTest::newRow("resident size fell") << QByteArray("ollama") << 100ULL << 5ULL << 990ULL << same << false
                                            << true;
        QTest::newRow("another program of the same name")
            << QByteArray("ollama") << 100ULL << 5ULL << 1000ULL << QByteArray("9437184 9500000 140737488990000")
            << true << false;
        QTest::newRow("another program") << QByteArray("python3") << 100ULL << 5ULL << 1000ULL << same << true
                                         << false;
        QTest::newRow("a new process under the pid")
            << QByteArray("ollama") << 700ULL << 5ULL << 1000ULL << same << true << true;
    }
    void laterReadingsRereadWhatMoved() {
        QFETCH(QByteArray, name);
        QFETCH(quint64, startTime);
        QFETCH(quint64, userTicks);
        QFETCH(quint64, residentPages);
        QFETCH(QByteArray, codeAndStack);
        QFETCH(bool, rereadsPath);
        QFETCH(bool, rereadsFootprint);
        FakeProc proc;
        proc.setStat(50, "ollama", 100, 5, 1000);
        proc.setStatus(50, 800);
        proc.setExecutable(50, QStringLiteral("/usr/bin/ollama"));
        const LiveProcessSource source(proc.root());
        const std::optional<ProcessReading> first = source.readProcess(50);
        QVERIFY(first);
        QCOMPARE(first->executablePath, QStringLiteral("/usr/bin/ollama"));
        QCOMPARE(first->physicalFootprint, std::optional<quint64>(800 * 1024));

        proc.setStatus(50, 900);
        proc.setExecutable(50, QStringLiteral("/opt/ollama/ollama"));
        proc.setStat(50, name, startTime, userTicks, residentPages, codeAndStack);
        const std::optional<ProcessReading> later = source.readProcess(50);
        QVERIFY(later);
        QCOMPARE(later->task.residentBytes, residentPages * quint64(::sysconf(_SC_PAGESIZE)));
        QCOMPARE(later->executablePath,
                 rereadsPath ? QStringLiteral("/opt/ollama/ollama") : QStringLiteral("/usr/bin/ollama"));
        QCOMPARE(later->physicalFootprint, std::optional<quint64>((rereadsFootprint ? 900 : 800) * 1024));
    }

    // The real thing: a process that runs another program keeps its pid and start time, and its reading
    // follows the new program, also when that program has the old one's name.
    void aProcessRunningAnotherProgramIsReadAgain() {
        const QString shell = paths::resolved(QStringLiteral("/bin/sh"));
        QTemporaryDir folder;
        const QString disguised = folder.path() + QLatin1Char('/') + QFileInfo(shell).fileName();
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), disguised));
        QVERIFY(QFile::setPermissions(disguised, QFile::ReadOwner | QFile::ExeOwner));
        QProcess child;
        child.start(shell, {QStringLiteral("-c"), QStringLiteral("read line; exec \"$0\" 30"), disguised});
        QVERIFY(child.waitForStarted());
        const qint32 pid = qint32(child.processId());

        const LiveProcessSource source;
        const std::optional<ProcessReading> before = source.readProcess(pid);
        QVERIFY(before);
        QCOMPARE(before->executablePath, shell);
        child.write("go\n");
        const QString exe = QStringLiteral("/proc/%1/exe").arg(pid);
        QTRY_COMPARE(QFileInfo(exe).symLinkTarget(), disguised);
        const std::optional<ProcessReading> after = source.readProcess(pid);
        child.kill();
        child.waitForFinished();
        QVERIFY(after);
        QCOMPARE(after->task.startTime, before->task.startTime);
        QCOMPARE(after->task.commandName, before->task.commandName);
        QCOMPARE(after->executablePath, disguised);
    }

    void deletedExecutable() {
        QCOMPARE(LiveProcessSource::executablePathFromLink("/usr/bin/ollama (deleted)"),
                 QStringLiteral("/usr/bin/ollama"));
        QCOMPARE(LiveProcessSource::executablePathFromLink("/usr/bin/ollama"),
                 QStringLiteral("/usr/bin/ollama"));
    }

    void applicationIDs_data() {
        QTest::addColumn<QByteArray>("cgroup");
        QTest::addColumn<QString>("expected");
        const QByteArray user = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
        QTest::newRow("launcher scope") << user + "app-gnome-org.gnome.Terminal-4121.scope"
                                        << "org.gnome.Terminal";
        QTest::newRow("no launcher") << user + "app-firefox-77.scope"
                                     << "firefox";
        QTest::newRow("escaped dash") << user + "app-flatpak-ai.lm\\x2dstudio-991.scope"
                                      << "ai.lm-studio";
        QTest::newRow("service") << user + "app-KDE-org.kde.konsole@f00.service"
                                 << "org.kde.konsole";
        QTest::newRow("service without instance") << user + "app-org.jan.Jan.service"
                                                  << "org.jan.Jan";
        QTest::newRow("inside a unit") << user + "app-gnome-code-12.scope/tab-1"
                                       << "code";
        QTest::newRow("app slice is no app") << user + "app.slice" << QString();
        QTest::newRow("session scope")
            << QByteArray("0::/user.slice/user-1000.slice/session-2.scope") << QString();
        QTest::newRow("system service") << QByteArray("0::/system.slice/ollama.service") << QString();
        QTest::newRow("hybrid hierarchy")
            << QByteArray("4:memory:/x\n1:name=systemd:/user.slice/app-gnome-org.gnome.Nautilus-5.scope\n")
            << "org.gnome.Nautilus";
    }
    void applicationIDs() {
        QFETCH(QByteArray, cgroup);
        QFETCH(QString, expected);
        const auto id =
            LiveProcessSource::applicationIDFromUnitPath(LiveProcessSource::unitPathFromCgroup(cgroup));
        QCOMPARE(id.value_or(QString()), expected);
    }

    void applicationIDFromLauncherEnvironment() {
        static const char raw[] = "HOME=/home/u\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/"
                                  "org.gnome.gedit.desktop\0GIO_LAUNCHED_DESKTOP_FILE_PID=812\0";
        const QByteArray environ(raw, sizeof raw - 1);
        QCOMPARE(LiveProcessSource::applicationIDFromEnvironment(environ, 812),
                 QStringLiteral("org.gnome.gedit"));
        // A child that inherited the launcher's variables is not the application.
        QVERIFY(!LiveProcessSource::applicationIDFromEnvironment(environ, 813));
        QVERIFY(!LiveProcessSource::applicationIDFromEnvironment(QByteArray("HOME=/home/u"), 812));
    }

    // Kernel threads and zombies hold no memory of their own and are left out like unreadable processes.
    void procTableWithoutMemory() {
        FakeProc proc;
        proc.add(2, "kthreadd", 0, "2129984"); // kernel thread flag set
        proc.add(31, "defunct", 1, "4194304", "Z");
        proc.add(40, "worker", 1);
        QDir(proc.root()).mkpath(QStringLiteral("self"));
        LiveProcessSource source(proc.root());
        QList<qint32> pids = source.listAllPIDs();
        std::sort(pids.begin(), pids.end());
        QCOMPARE(pids, (QList<qint32>{2, 31, 40}));
        QVERIFY(!source.readProcess(2));
        QVERIFY(!source.readProcess(31));
        const std::optional<ProcessReading> worker = source.readProcess(40);
        QVERIFY(worker);
        QCOMPARE(worker->task.residentBytes, 3ULL * static_cast<quint64>(::sysconf(_SC_PAGESIZE)));
        QCOMPARE(worker->task.commandName, QByteArray("worker"));
        QVERIFY(!source.readProcess(41));
        QVERIFY(worker->executablePath.isEmpty());
        QVERIFY(!worker->physicalFootprint);
    }

    // Only the process an application was launched as carries its id, not the programs it starts.
    void applicationIDsOfAProcessTable() {
        FakeProc proc;
        const QByteArray app = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
        proc.add(10, "ollama", 1, "4194304", "S", "0::/system.slice/ollama.service");
        proc.add(100, "gnome-terminal-", 1, "4194304", "S", app + "app-gnome-org.gnome.Terminal-1.scope");
        proc.add(101, "bash", 100, "4194304", "S", app + "app-gnome-org.gnome.Terminal-1.scope");
        proc.add(200, "bwrap", 1, "4194304", "S", app + "app-flatpak-io.gpt4all.gpt4all-5.scope");
        proc.add(201, "bwrap", 200, "4194304", "S", app + "app-flatpak-io.gpt4all.gpt4all-5.scope");
        proc.add(202, "chat", 201, "4194304", "S", app + "app-flatpak-io.gpt4all.gpt4all-5.scope");
        proc.add(203, "helper", 202, "4194304", "S", app + "app-flatpak-io.gpt4all.gpt4all-5.scope");
        static const char launched[] = "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/jan.desktop\0"
                                       "GIO_LAUNCHED_DESKTOP_FILE_PID=300\0";
        proc.add(300, "jan", 1, "4194304", "S", "0::/user.slice/user-1000.slice/session-2.scope",
                 QByteArray(launched, sizeof launched - 1));
        proc.add(301, "jan-helper", 300, "4194304", "S", "0::/user.slice/user-1000.slice/session-2.scope",
                 QByteArray(launched, sizeof launched - 1));

        const LiveProcessSource source(proc.root());
        const QHash<qint32, QString> ids = source.bundleIDsByPID(readableProcesses(source));
        QCOMPARE(ids, (QHash<qint32, QString>{{100, QStringLiteral("org.gnome.Terminal")},
                                              {202, QStringLiteral("io.gpt4all.gpt4all")},
                                              {300, QStringLiteral("jan")}}));
    }

    // A process's unit and launcher variables are read once; a new process under the same pid (a later
    // start time) is read afresh, and the top of a unit is worked out again on every scan.
    void applicationIDsAreReadOncePerProcess() {
        FakeProc proc;
        const QByteArray app = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
        const QByteArray terminal = app + "app-gnome-org.gnome.Terminal-1.scope";
        proc.add(100, "gnome-terminal-", 1, "4194304", "S", terminal, {}, 500);
        proc.add(101, "bash", 100, "4194304", "S", terminal, {}, 510);
        const LiveProcessSource source(proc.root());
        const QHash<qint32, QString> terminalOnly{{100, QStringLiteral("org.gnome.Terminal")}};
        QCOMPARE(source.bundleIDsByPID(readableProcesses(source)), terminalOnly);

        // Rewritten behind the source's back, the files of a known process are not read again.
        proc.add(100, "gnome-terminal-", 1, "4194304", "S", app + "app-gnome-org.example.Other-1.scope", {}, 500);
        QCOMPARE(source.bundleIDsByPID(readableProcesses(source)), terminalOnly);

        // The terminal quits: its shell, reparented, is now the top of the unit.
        proc.remove(100);
        proc.add(101, "bash", 1, "4194304", "S", terminal, {}, 510);
        QCOMPARE(source.bundleIDsByPID(readableProcesses(source)),
                 (QHash<qint32, QString>{{101, QStringLiteral("org.gnome.Terminal")}}));

        // Pid 100 is given to a new process: it is read as the stranger it is.
        proc.add(100, "other", 1, "4194304", "S", app + "app-gnome-org.example.Other-9.scope", {}, 900);
        QCOMPARE(source.bundleIDsByPID(readableProcesses(source)),
                 (QHash<qint32, QString>{{100, QStringLiteral("org.example.Other")},
                                         {101, QStringLiteral("org.gnome.Terminal")}}));
    }
};

QTEST_GUILESS_MAIN(ProcessScannerTest)
#include "tst_ProcessScanner.moc"
