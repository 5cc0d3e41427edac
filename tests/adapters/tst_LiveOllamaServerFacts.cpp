// This machine's answers about an Ollama server: real processes in /proc, the password database, real
// folders, and a stand-in systemctl run the way the real one is.

#include "adapters/linux/LiveOllamaServerFacts.h"

#include "FakeClock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QProcessEnvironment)

namespace {

QProcessEnvironment variables(std::initializer_list<std::pair<const char*, const char*>> entries) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : entries)
        environment.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return environment;
}

// A child that lives until the test ends it, with the environment given.
struct Sleeper {
    explicit Sleeper(const QProcessEnvironment& environment, std::function<void()> modifier = {}) {
        process.setProgram(QStringLiteral("/bin/sleep"));
        process.setArguments({QStringLiteral("60")});
        process.setProcessEnvironment(environment);
        if (modifier)
            process.setChildProcessModifier(modifier);
        process.start();
        started = process.waitForStarted(10'000);
    }
    ~Sleeper() {
        process.kill();
        process.waitForFinished(10'000);
    }
    qint32 pid() const { return qint32(process.processId()); }

    QProcess process;
    bool started = false;
};

// An executable script standing in for systemctl: it notes each run and its arguments, then prints
// `output`.
QString writeSystemctl(const QTemporaryDir& folder, const QByteArray& output) {
    const QString path = folder.filePath(QStringLiteral("systemctl"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(folder.filePath(QStringLiteral("runs"))) +
                 "'\ncat <<'END'\n" + output + "\nEND\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList runsOf(const QTemporaryDir& folder) {
    QFile runs(folder.filePath(QStringLiteral("runs")));
    if (!runs.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(runs.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class LiveOllamaServerFactsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unitEnvironment_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QProcessEnvironment>("expected");
        QTest::newRow("none set") << QByteArray("Environment=\n") << true << QProcessEnvironment();
        QTest::newRow("bare assignments")
            << QByteArray("Environment=OLLAMA_HOST=0.0.0.0 OLLAMA_MODELS=/data/m\n") << true
            << variables({{"OLLAMA_HOST", "0.0.0.0"}, {"OLLAMA_MODELS", "/data/m"}});
        QTest::newRow("a value with spaces, quoted")
            << QByteArray(R"(Environment="OLLAMA_MODELS=/srv/my models" PATH=/usr/bin)") << true
            << variables({{"OLLAMA_MODELS", "/srv/my models"}, {"PATH", "/usr/bin"}});
        QTest::newRow("escapes inside quotes") << QByteArray(R"(Environment="A=say \"hi\" \\ \$HOME")")
                                               << true << variables({{"A", R"(say "hi" \ $HOME)"}});
        QTest::newRow("single quotes")
            << QByteArray("Environment='A=b c'") << true << variables({{"A", "b c"}});
        QTest::newRow("the later of two wins")
            << QByteArray("Environment=A=1 A=2") << true << variables({{"A", "2"}});
        QTest::newRow("an empty value")
            << QByteArray("Environment=OLLAMA_MODELS=") << true << variables({{"OLLAMA_MODELS", ""}});
        QTest::newRow("UTF-8 in a path") << QByteArray("Environment=OLLAMA_MODELS=/srv/mod\xc3\xa8les")
                                         << true << variables({{"OLLAMA_MODELS", "/srv/mod\xc3\xa8les"}});
        QTest::newRow("another property")
            << QByteArray("ExecStart=/usr/bin/ollama serve") << false << QProcessEnvironment();
        QTest::newRow("nothing") << QByteArray() << false << QProcessEnvironment();
        QTest::newRow("two lines") << QByteArray("Environment=A=1\nEnvironment=B=2\n") << false
                                   << QProcessEnvironment();
        QTest::newRow("a quote left open")
            << QByteArray(R"(Environment="A=1)") << false << QProcessEnvironment();
        QTest::newRow("a quote inside a bare word")
            << QByteArray(R"(Environment=A="1")") << false << QProcessEnvironment();
        QTest::newRow("text right after a quoted word")
            << QByteArray(R"(Environment="A=1"B=2)") << false << QProcessEnvironment();
        QTest::newRow("no name") << QByteArray("Environment==1") << false << QProcessEnvironment();
        QTest::newRow("a name of other characters")
            << QByteArray("Environment=A-B=1") << false << QProcessEnvironment();
        QTest::newRow("a name starting with a digit")
            << QByteArray("Environment=1A=1") << false << QProcessEnvironment();
        QTest::newRow("no assignment") << QByteArray("Environment=word") << false << QProcessEnvironment();
        QTest::newRow("a NUL byte") << QByteArray("Environment=A=1") + '\0' + "B=2" << false
                                    << QProcessEnvironment();
    }
    void unitEnvironment() {
        QFETCH(QByteArray, output);
        QFETCH(bool, readable);
        QFETCH(QProcessEnvironment, expected);
        const std::optional<QProcessEnvironment> parsed = parseUnitEnvironment(output);
        QCOMPARE(parsed.has_value(), readable);
        if (parsed)
            QCOMPARE(*parsed, expected);
    }

    void environmentBlock() {
        static const char entries[] =
            "HOME=/usr/share/ollama\0OLLAMA_MODELS=/data/a=b\0=nameless\0noequals\0EMPTY=";
        const QByteArray block(entries, sizeof entries);
        const QProcessEnvironment environment = parseEnvironmentBlock(block);
        QCOMPARE(environment.keys(), (QStringList{QStringLiteral("EMPTY"), QStringLiteral("HOME"),
                                                  QStringLiteral("OLLAMA_MODELS")}));
        QCOMPARE(environment.value(QStringLiteral("OLLAMA_MODELS")), QStringLiteral("/data/a=b"));
        QVERIFY(parseEnvironmentBlock({}).isEmpty());
    }

    // A real process of this user: whose it is and what it was started with.
    void aProcessOwnerAndEnvironment() {
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock);
        Sleeper sleeper(variables({{"OLLAMA_MODELS", "/srv/ollama models"}, {"OTHER", "x"}}));
        QVERIFY(sleeper.started);
        QCOMPARE(facts.processOwner(sleeper.pid()), ::geteuid());
        const std::optional<QProcessEnvironment> environment = facts.processEnvironment(sleeper.pid());
        QVERIFY(environment);
        QCOMPARE(environment->value(QStringLiteral("OLLAMA_MODELS")), QStringLiteral("/srv/ollama models"));
        QCOMPARE(facts.currentUser(), ::geteuid());

        // A process that is gone, and pids that never name one.
        sleeper.process.kill();
        sleeper.process.waitForFinished(10'000);
        for (const qint32 pid : {sleeper.pid(), 0, -1}) {
            QVERIFY(!facts.processOwner(pid));
            QVERIFY(!facts.processEnvironment(pid));
        }
    }

    // A service's server runs as a user of its own.
    void anotherUsersProcess() {
        if (::geteuid() != 0)
            QSKIP("Starting a process as another user needs root.");
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock);
        Sleeper sleeper(variables({{"OLLAMA_MODELS", "/usr/share/ollama/.ollama/models"}}), [] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(127);
        });
        QVERIFY(sleeper.started);
        QTRY_COMPARE(facts.processOwner(sleeper.pid()), uid_t(65534));
    }

    void accounts() {
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock);
        const struct passwd* root = ::getpwuid(0);
        QVERIFY(root);
        const std::optional<OllamaServerFacts::Account> account = facts.account(0);
        QVERIFY(account);
        QCOMPARE(account->name, QString::fromLocal8Bit(root->pw_name));
        QCOMPARE(account->homeDirectory, QString::fromLocal8Bit(root->pw_dir));
        if (!::getpwuid(3'999'999'999u))
            QVERIFY(!facts.account(3'999'999'999u));
    }

    // What a user without rights sees: a store it may not list, or may not even reach.
    void folders() {
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock);
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("service/.ollama/models"))));
        QFile file(home.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        using Access = OllamaServerFacts::FolderAccess;
        const OllamaServerFacts::Folder readable =
            facts.folder(home.filePath(QStringLiteral("service/.ollama/models")));
        QCOMPARE(readable.access, Access::readable);
        QCOMPARE(readable.owner, ::geteuid());
        QCOMPARE(facts.folder(home.filePath(QStringLiteral("gone"))).access, Access::absent);
        QCOMPARE(facts.folder(home.filePath(QStringLiteral("file"))).access, Access::absent);
        QCOMPARE(facts.folder(QString()).access, Access::absent);

        // The home closed to others, as useradd makes a service's home on many systems.
        QVERIFY(::chmod(QFile::encodeName(home.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(home.filePath(QStringLiteral("service"))).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(home.filePath(QStringLiteral("file"))).constData(), 0755) == 0);
        const auto asAnotherUser = [&](const QString& path) {
            // Root reads everything: look as "nobody" does, for this call only.
            const bool root = ::geteuid() == 0;
            if (root && (::setegid(65534) != 0 || ::seteuid(65534) != 0))
                qFatal("cannot become nobody");
            const OllamaServerFacts::Folder folder = facts.folder(path);
            if (root && (::seteuid(0) != 0 || ::setegid(0) != 0))
                qFatal("cannot become root again");
            return folder;
        };
        if (::geteuid() != 0)
            QVERIFY(::chmod(QFile::encodeName(home.filePath(QStringLiteral("service"))).constData(), 0) == 0);
        const OllamaServerFacts::Folder closed = asAnotherUser(home.filePath(QStringLiteral("service")));
        QCOMPARE(closed.access, Access::unreadable);
        QCOMPARE(closed.owner, ::geteuid());
        // Below it, nothing can be looked at: the owner is that of the closed folder.
        const OllamaServerFacts::Folder behind =
            asAnotherUser(home.filePath(QStringLiteral("service/.ollama/models")));
        QCOMPARE(behind.access, Access::unreadable);
        QCOMPARE(behind.owner, ::geteuid());
        QVERIFY(::chmod(QFile::encodeName(home.filePath(QStringLiteral("service"))).constData(), 0700) == 0);
    }

    // The unit is asked only when it is installed, through systemctl's show, and its answer kept a while.
    void theServiceUnitIsAskedWhenInstalledAndRemembered() {
        QTemporaryDir units;
        QTemporaryDir tools;
        LiveOllamaServerFacts::Options options;
        options.unitFolders = {units.filePath(QStringLiteral("none")), units.path()};
        options.systemctl =
            writeSystemctl(tools, R"(Environment="OLLAMA_MODELS=/data/ollama models" OLLAMA_HOST=0.0.0.0)");
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock, options);

        QVERIFY(!facts.serviceEnvironment());
        QVERIFY(runsOf(tools).isEmpty());
        // Not installed is remembered too, for as long as an answer is.
        QFile unit(units.filePath(QStringLiteral("ollama.service")));
        QVERIFY(unit.open(QIODevice::WriteOnly));
        unit.close();
        QVERIFY(!facts.serviceEnvironment());
        clock.advance(options.serviceLifetime);

        const std::optional<QProcessEnvironment> environment = facts.serviceEnvironment();
        QVERIFY(environment);
        QCOMPARE(environment->value(QStringLiteral("OLLAMA_MODELS")), QStringLiteral("/data/ollama models"));
        QCOMPARE(runsOf(tools),
                 QStringList{QStringLiteral("show --no-pager --property=Environment ollama.service")});
        clock.advance(options.serviceLifetime - 1s);
        QVERIFY(facts.serviceEnvironment());
        QCOMPARE(runsOf(tools).size(), 1);
        clock.advance(1s);
        QVERIFY(facts.serviceEnvironment());
        QCOMPARE(runsOf(tools).size(), 2);
    }

    // Whatever the program does, the caller gets its output only when it ends well, soon and briefly.
    void boundedCommands_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("answered");
        QTest::newRow("prints and ends") << "/bin/sh"
                                         << "printf 'Environment=\\n'" << true;
        QTest::newRow("ends with an error") << "/bin/sh"
                                            << "echo Environment=; exit 3" << false;
        QTest::newRow("killed by a signal") << "/bin/sh"
                                            << "kill -9 $$" << false;
        QTest::newRow("never ends") << "/bin/sh"
                                    << "exec sleep 30" << false;
        QTest::newRow("closes its output and stays") << "/bin/sh"
                                                     << "exec >/dev/null; exec sleep 30" << false;
        QTest::newRow("floods") << "/bin/sh"
                                << "exec yes" << false;
        QTest::newRow("leaves a child writing") << "/bin/sh"
                                                << "yes & sleep 30" << false;
        QTest::newRow("not there") << "/nonexistent/systemctl"
                                   << "" << false;
    }
    void boundedCommands() {
        QFETCH(QString, program);
        QFETCH(QString, script);
        QFETCH(bool, answered);
        QElapsedTimer timer;
        timer.start();
        const std::optional<QByteArray> output = LiveOllamaServerFacts::runBoundedCommand(
            program, {QStringLiteral("-c"), script}, 300ms, 64 * 1024);
        QCOMPARE(output.has_value(), answered);
        if (output)
            QCOMPARE(*output, QByteArray("Environment=\n"));
        // The bound only catches a run that hangs.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_GUILESS_MAIN(LiveOllamaServerFactsTest)
#include "tst_LiveOllamaServerFacts.moc"
