// This machine's answers about an Ollama server: real processes in /proc, real listening sockets, the
// password database, real folders, unit files below a root of the test's own, and a stand-in systemctl
// run the way the real one is.

#include "adapters/linux/LiveOllamaServerFacts.h"

#include "FakeClock.h"
#include "FakeProcTree.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace std::chrono_literals;

// Files below a machine's root: each path and its contents.
using UnitFolderFiles = QList<std::pair<QString, QByteArray>>;

// Qt Test carries the columns of a data table as QVariant values, so a type it does not know must
// be declared here, at global scope, before a row can hold it. The alias UnitFolderFiles is needed
// because the comma inside std::pair would make the preprocessor see two macro arguments.
Q_DECLARE_METATYPE(QProcessEnvironment)
Q_DECLARE_METATYPE(UnitFolderFiles)
Q_DECLARE_METATYPE(std::optional<quint64>)

namespace {

// Builds an expected or a child's environment from UTF-8 literals. A name given twice keeps its
// later value, since insert replaces.
QProcessEnvironment variables(std::initializer_list<std::pair<const char*, const char*>> entries) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : entries)
        environment.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return environment;
}

// A child that lives until the test ends it, with the environment given.
struct Sleeper {
    // The modifier runs in the child after the fork and before sleep is executed, so it may do no
    // more than plain system calls such as setuid, dup2 and _exit.
    explicit Sleeper(const QProcessEnvironment& environment, std::function<void()> modifier = {}) {
        // Sixty seconds outlast the tests that use a child, yet a child left behind by a crashed
        // run still goes away by itself.
        process.setProgram(QStringLiteral("/bin/sleep"));
        process.setArguments({QStringLiteral("60")});
        process.setProcessEnvironment(environment);
        // An empty std::function would be called in the child if it were set, so it is left out.
        if (modifier)
            process.setChildProcessModifier(modifier);
        process.start();
        // A constructor cannot fail the test for its caller, so the outcome is kept and each test
        // checks `started` before it relies on the child.
        started = process.waitForStarted(10'000);
    }
    // Killing alone leaves the child to be reaped, and QProcess complains when it is destroyed
    // with a program still running. After a test has already ended the child, both calls do
    // nothing.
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
    // Returns the script's path, or an empty string when it cannot be written. The notes go to
    // "runs" in the same folder, one line for each run, which runsOf reads back.
    const QString path = folder.filePath(QStringLiteral("systemctl"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The quoted 'END' keeps the shell from expanding dollar signs, backslashes and backquotes, so
    // `output` is printed byte for byte with one line end added. It must not hold a line that is
    // just END, and the folder's path must not hold a single quote.
    script.write("#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(folder.filePath(QStringLiteral("runs"))) +
                 "'\ncat <<'END'\n" + output + "\nEND\n");
    // The file has to be closed before it is run: closing writes out what is buffered, and Linux
    // refuses to execute a file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Writes `contents` at `relative` below `root`, making its folders.
void writeFile(const QTemporaryDir& root, const QString& relative, const QByteArray& contents) {
    const QString path = root.filePath(relative);
    // An existing folder is fine here, so several files can share one. A failure shows at the open
    // below, which then cannot create the file.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // QVERIFY would return from this helper alone and let the test go on with a file missing, so a
    // failure ends the whole program. Empty contents pass, since 0 bytes written equals a size of
    // 0; the test of an empty unit needs that.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
}

QStringList runsOf(const QTemporaryDir& folder) {
    QFile runs(folder.filePath(QStringLiteral("runs")));
    if (!runs.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(runs.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Qt Test runs each private slot as a test; where a slot of the same name ending in _data exists,
// that one fills a table first and the test runs once for each row. The parsers are static or free
// functions fed with bytes, while the rest builds a LiveOllamaServerFacts on a fake clock. Each
// test makes its own folders, clock and facts, so no remembered answer passes from one to the
// next.
class LiveOllamaServerFactsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows for systemctl's answer. This parser is strict: one word it cannot read refuses the
    // whole answer, where parseUnitFiles drops the bad part and keeps the rest.
    void unitEnvironment_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QProcessEnvironment>("expected");
        // An empty property is a readable answer with nothing in it, which must stay distinct from
        // the refusal expected of the row "nothing".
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
        // A hex escape in a C++ literal takes in every hex digit that follows. \xa8 ends where it
        // should because the next letter, l, is not one; a path going on with a to f would need
        // the literal split in two.
        QTest::newRow("UTF-8 in a path") << QByteArray("Environment=OLLAMA_MODELS=/srv/mod\xc3\xa8les")
                                         << true << variables({{"OLLAMA_MODELS", "/srv/mod\xc3\xa8les"}});
        QTest::newRow("another property")
            << QByteArray("ExecStart=/usr/bin/ollama serve") << false << QProcessEnvironment();
        QTest::newRow("nothing") << QByteArray() << false << QProcessEnvironment();
        QTest::newRow("two lines") << QByteArray("Environment=A=1\nEnvironment=B=2\n") << false
                                   << QProcessEnvironment();
        QTest::newRow("a quote left open")
            << QByteArray(R"(Environment="A=1)") << false << QProcessEnvironment();
        // A quote is accepted where it opens a word, as in the quoted rows above, and not in the
        // middle of one. The row "quotes inside a word" for unit files expects the opposite.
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
        // A QByteArray made from a literal ends at the first NUL, so the byte is appended as a
        // character of its own.
        QTest::newRow("a NUL byte") << QByteArray("Environment=A=1") + '\0' + "B=2" << false
                                    << QProcessEnvironment();
        // What the service manager takes away as it starts the server.
        QTest::newRow("a name unset")
            << QByteArray("Environment=OLLAMA_MODELS=/data/m A=1\nUnsetEnvironment=OLLAMA_MODELS\n") << true
            << variables({{"A", "1"}});
        // The same two lines as the row before, swapped: the result must not depend on the order
        // in which the properties are shown.
        QTest::newRow("unset shown first")
            << QByteArray("UnsetEnvironment=OLLAMA_MODELS\nEnvironment=OLLAMA_MODELS=/data/m A=1\n") << true
            << variables({{"A", "1"}});
        // An unset word with a value removes the variable only when both name and value match.
        // OLLAMA_MODELS matches and goes; A=2 does not match A=1, so A stays.
        QTest::newRow("an assignment unset, that very value")
            << QByteArray("Environment=\"OLLAMA_MODELS=/srv/my models\" A=1\n"
                          "UnsetEnvironment=\"OLLAMA_MODELS=/srv/my models\" A=2\n")
            << true << variables({{"A", "1"}});
        QTest::newRow("an assignment of another value unset")
            << QByteArray("Environment=OLLAMA_MODELS=/data/m\nUnsetEnvironment=OLLAMA_MODELS=/data/other\n")
            << true << variables({{"OLLAMA_MODELS", "/data/m"}});
        QTest::newRow("nothing unset") << QByteArray("Environment=A=1\nUnsetEnvironment=\n") << true
                                       << variables({{"A", "1"}});
        // The Environment line is what makes an answer readable. Without it the result is a
        // refusal, not an empty environment.
        QTest::newRow("only what is unset")
            << QByteArray("UnsetEnvironment=OLLAMA_MODELS\n") << false << QProcessEnvironment();
        // Each of the two properties may appear once; a second UnsetEnvironment line refuses the
        // answer just as a second Environment line does.
        QTest::newRow("unset twice") << QByteArray("Environment=A=1\nUnsetEnvironment=A\nUnsetEnvironment=B\n")
                                     << false << QProcessEnvironment();
        QTest::newRow("an unset word that is no name")
            << QByteArray("Environment=A=1\nUnsetEnvironment=A-B\n") << false << QProcessEnvironment();
    }
    void unitEnvironment() {
        QFETCH(QByteArray, output);
        QFETCH(bool, readable);
        QFETCH(QProcessEnvironment, expected);
        // For a refused row the `expected` column is not looked at, so those rows carry an empty
        // environment as a filler.
        const std::optional<QProcessEnvironment> parsed = parseUnitEnvironment(output);
        QCOMPARE(parsed.has_value(), readable);
        if (parsed)
            QCOMPARE(*parsed, expected);
    }

    // What systemd makes of a unit's files: the unit's own, then its drop-ins, each row a list of files.
    void unitFiles_data() {
        // There is no `readable` column here: the parser gives an environment for any input, and
        // text it cannot use just adds nothing.
        QTest::addColumn<QList<QByteArray>>("files");
        QTest::addColumn<QProcessEnvironment>("expected");
        QTest::newRow("as Ollama's installer writes it")
            << QList<QByteArray>{"[Unit]\nDescription=Ollama Service\nAfter=network-online.target\n\n[Service]\n"
                                 "ExecStart=/usr/local/bin/ollama serve\nUser=ollama\nGroup=ollama\nRestart=always\n"
                                 "RestartSec=3\nEnvironment=\"PATH=/usr/local/bin:/usr/bin:/bin\"\n\n[Install]\n"
                                 "WantedBy=default.target\n"}
            << variables({{"PATH", "/usr/local/bin:/usr/bin:/bin"}});
        QTest::newRow("a drop-in sets the folder")
            << QList<QByteArray>{"[Service]\nEnvironment=\"PATH=/usr/bin\"\n",
                                 "[Service]\nEnvironment=\"OLLAMA_MODELS=/srv/ollama models\"\n"}
            << variables({{"PATH", "/usr/bin"}, {"OLLAMA_MODELS", "/srv/ollama models"}});
        // Files are read in list order into one environment, so /b from the second replaces /a
        // from the first.
        QTest::newRow("a later file replaces a name")
            << QList<QByteArray>{"[Service]\nEnvironment=OLLAMA_MODELS=/a\n", "[Service]\nEnvironment=OLLAMA_MODELS=/b\n"}
            << variables({{"OLLAMA_MODELS", "/b"}});
        // The line "Environment=" clears what came before it, in earlier files too. OLLAMA_MODELS
        // and A are both gone, and B=2, read after the clearing, is all that is left.
        QTest::newRow("an empty assignment drops every earlier one")
            << QList<QByteArray>{"[Service]\nEnvironment=OLLAMA_MODELS=/a A=1\n",
                                 "[Service]\nEnvironment=\nEnvironment=B=2\n"}
            << variables({{"B", "2"}});
        // Three words come out of the one line. Double quotes inside single quotes are ordinary
        // characters, so C keeps them.
        QTest::newRow("several words, quoted and not, spaces around the key")
            << QList<QByteArray>{"[Service]\n  Environment = A=1 \"B=two words\" 'C=single \"quoted\"'  \n"}
            << variables({{"A", "1"}, {"B", "two words"}, {"C", "single \"quoted\""}});
        QTest::newRow("quotes inside a word") << QList<QByteArray>{"[Service]\nEnvironment=OLLAMA_MODELS=\"/srv/my models\"\n"}
                                              << variables({{"OLLAMA_MODELS", "/srv/my models"}});
        QTest::newRow("C escapes, in quotes and out")
            << QList<QByteArray>{"[Service]\nEnvironment=\"A=\\\"x\\\" \\\\ \\x41\\101\\u00e8\" B=a\\sb\n"}
            << variables({{"A", "\"x\" \\ AA\xc3\xa8"}, {"B", "a b"}});
        // A comment line between continued lines is skipped without ending the continuation, so
        // B=2 still belongs to the assignment begun above it.
        QTest::newRow("continued lines, a comment inside")
            << QList<QByteArray>{"[Service]\nEnvironment=A=1 \\\n# between\n  B=2\n"}
            << variables({{"A", "1"}, {"B", "2"}});
        // A lone carriage return ends a line as well. Were it not so, A would swallow the second
        // assignment and B would be missing.
        QTest::newRow("line ends of every kind")
            << QList<QByteArray>{"[Service]\r\nEnvironment=A=1\rEnvironment=B=2\r\n"}
            << variables({{"A", "1"}, {"B", "2"}});
        // Only E lies in the service section on a line that is no comment. Both comment signs, #
        // and ;, are tried, and a section before and one after it.
        QTest::newRow("comments and other sections")
            << QList<QByteArray>{"# Environment=A=1\n[Unit]\nEnvironment=B=2\n[Service]\n; Environment=C=3\n"
                                 "#Environment=D=4\nEnvironment=E=5\n[Install]\nEnvironment=F=6\n"}
            << variables({{"E", "5"}});
        QTest::newRow("outside any section") << QList<QByteArray>{"Environment=A=1\n"} << QProcessEnvironment();
        QTest::newRow("a name of another case") << QList<QByteArray>{"[Service]\nenvironment=A=1\n"}
                                                << QProcessEnvironment();
        // A=1 was complete before the open quote and is kept. B and C are lost with the rest of
        // that line, and reading goes on with D on the next.
        QTest::newRow("a broken quote loses the rest of its line")
            << QList<QByteArray>{"[Service]\nEnvironment=A=1 \"B=2 C=3\nEnvironment=D=4\n"}
            << variables({{"A", "1"}, {"D", "4"}});
        QTest::newRow("an unknown escape loses the rest of its line")
            << QList<QByteArray>{"[Service]\nEnvironment=A=1 B=\\q C=3\n"} << variables({{"A", "1"}});
        // Each word fails in its own way: no equals sign, a name starting with a digit, a dash in
        // the name, no name at all. Unlike a broken quote, such a word costs just itself, so C=3
        // is still read.
        QTest::newRow("words that assign nothing are passed over")
            << QList<QByteArray>{"[Service]\nEnvironment=word 1A=1 A-B=1 =1 C=3\n"} << variables({{"C", "3"}});
        // %% stands for one percent sign, hence 100%. The value of %h is not known here, and the
        // name must then be missing from the result: keeping the earlier /old would report a
        // folder the unit has since replaced.
        QTest::newRow("a percent sign, and a value systemd fills in")
            << QList<QByteArray>{"[Service]\nEnvironment=A=100%% OLLAMA_MODELS=/old\nEnvironment=OLLAMA_MODELS=%h/models\n"}
            << variables({{"A", "100%"}});
        // The escape is well formed but gives the single byte ff, which no UTF-8 text holds. Only
        // A is dropped, and B after it on the same line survives.
        QTest::newRow("a value that is not UTF-8 is refused")
            << QList<QByteArray>{"[Service]\nEnvironment=A=\\xff B=2\n"} << variables({{"B", "2"}});
        // The three bytes stand before the section's bracket. Left in place they would hide the
        // header, and the assignment would count as outside any section.
        QTest::newRow("a byte-order mark") << QList<QByteArray>{"\xef\xbb\xbf[Service]\nEnvironment=A=1\n"}
                                           << variables({{"A", "1"}});
        QTest::newRow("no files") << QList<QByteArray>{} << QProcessEnvironment();
        // UnsetEnvironment= takes away last, whichever file or line holds it.
        QTest::newRow("a drop-in unsets the folder")
            << QList<QByteArray>{"[Service]\nEnvironment=OLLAMA_MODELS=/a B=1\n",
                                 "[Service]\nUnsetEnvironment=OLLAMA_MODELS\n"}
            << variables({{"B", "1"}});
        // The unset words have to be gathered through all files and applied at the end. Applied as
        // they are read, this one would find nothing to remove and the later /b would stay.
        QTest::newRow("an unset before the assignment still takes it away")
            << QList<QByteArray>{"[Service]\nUnsetEnvironment=OLLAMA_MODELS\n",
                                 "[Service]\nEnvironment=OLLAMA_MODELS=/b\n"}
            << QProcessEnvironment();
        // A=1 and C match in name and value and are removed, the kind of quotes making no
        // difference. B=3 is not B=2, so B remains.
        QTest::newRow("an unset assignment takes that very value only")
            << QList<QByteArray>{"[Service]\nEnvironment=A=1 B=2 \"C=my models\"\n"
                                 "UnsetEnvironment=A=1 B=3 'C=my models'\n"}
            << variables({{"B", "2"}});
        // The empty line clears the list of unset words gathered so far, the A of the first file
        // included. Only B, named after it, is taken away.
        QTest::newRow("an empty unset forgets the ones before it")
            << QList<QByteArray>{"[Service]\nEnvironment=A=1 B=2 C=3\nUnsetEnvironment=A\n",
                                 "[Service]\nUnsetEnvironment=\nUnsetEnvironment=B\n"}
            << variables({{"A", "1"}, {"C", "3"}});
        // %%A turns into the text %A, which is no variable name. It must not be mistaken for a
        // value still to be filled in, which would empty the environment as %N does below.
        QTest::newRow("unset words that name nothing are passed over")
            << QList<QByteArray>{"[Service]\nEnvironment=A=1\nUnsetEnvironment=1A A-B =1 %%A\n"}
            << variables({{"A", "1"}});
        // Whether %h/m equals /srv/m cannot be told, so OLLAMA_MODELS may or may not be set. It is
        // left out rather than guessed, and A is not affected.
        QTest::newRow("an unset value systemd fills in leaves the name unknown")
            << QList<QByteArray>{"[Service]\nEnvironment=OLLAMA_MODELS=/srv/m A=1\n"
                                 "UnsetEnvironment=OLLAMA_MODELS=%h/m\n"}
            << variables({{"A", "1"}});
        // An unset name that cannot be told could be any of them, so no variable can be vouched
        // for and the result is empty.
        QTest::newRow("an unset name systemd fills in leaves every name unknown")
            << QList<QByteArray>{"[Service]\nEnvironment=OLLAMA_MODELS=/srv/m A=1\nUnsetEnvironment=%N\n"}
            << QProcessEnvironment();
        QTest::newRow("unset outside the service section")
            << QList<QByteArray>{"[Unit]\nUnsetEnvironment=A\n[Service]\nEnvironment=A=1\n"}
            << variables({{"A", "1"}});
    }
    void unitFiles() {
        QFETCH(QList<QByteArray>, files);
        QFETCH(QProcessEnvironment, expected);
        QCOMPARE(parseUnitFiles(files), expected);
    }

    void environmentBlock() {
        // An array and sizeof are used because the entries are parted by NUL bytes, where a plain
        // C string would end. sizeof also counts the literal's closing NUL, which ends the last
        // entry as in /proc/<pid>/environ. A digit from 0 to 7 right after \0 would become part of
        // the escape, so entries here must not begin with one.
        static const char entries[] =
            "HOME=/usr/share/ollama\0OLLAMA_MODELS=/data/a=b\0=nameless\0noequals\0EMPTY=";
        const QByteArray block(entries, sizeof entries);
        const QProcessEnvironment environment = parseEnvironmentBlock(block);
        // Of five entries three remain: one has no name before its equals sign and one no equals
        // sign at all. EMPTY stays, with an empty value. The names are listed in sorted order, not
        // in that of the block.
        QCOMPARE(environment.keys(), (QStringList{QStringLiteral("EMPTY"), QStringLiteral("HOME"),
                                                  QStringLiteral("OLLAMA_MODELS")}));
        // The entry is split at its first equals sign, so the second one belongs to the value.
        QCOMPARE(environment.value(QStringLiteral("OLLAMA_MODELS")), QStringLiteral("/data/a=b"));
        QVERIFY(parseEnvironmentBlock({}).isEmpty());
    }

    // A real process of this user: whose it is and what it was started with.
    void aProcessOwnerAndEnvironment() {
        // Here and below, the clock is declared before the facts made with it, so it is destroyed
        // after them.
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock);
        Sleeper sleeper(variables({{"OLLAMA_MODELS", "/srv/ollama models"}, {"OTHER", "x"}}));
        QVERIFY(sleeper.started);
        // The child was started without a change of user, so its owner is the effective user of
        // the test.
        QCOMPARE(facts.processOwner(sleeper.pid()), ::geteuid());
        const std::optional<QProcessEnvironment> environment = facts.processEnvironment(sleeper.pid());
        QVERIFY(environment);
        QCOMPARE(environment->value(QStringLiteral("OLLAMA_MODELS")), QStringLiteral("/srv/ollama models"));
        QCOMPARE(facts.currentUser(), ::geteuid());

        // A process that is gone, and pids that never name one.
        sleeper.process.kill();
        // A killed child keeps its entry in /proc as a zombie until its parent has waited for it.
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
        // The group goes first: once the user is no longer root, the process has no right to
        // change its group. _exit leaves the forked child without running the exit handlers it
        // shares with the test.
        Sleeper sleeper(variables({{"OLLAMA_MODELS", "/usr/share/ollama/.ollama/models"}}), [] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(127);
        });
        QVERIFY(sleeper.started);
        // Polls until the owner reads as the other user, and fails when Qt Test's time for such a
        // wait runs out.
        QTRY_COMPARE(facts.processOwner(sleeper.pid()), uid_t(65534));
    }

    void accounts() {
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock);
        // The expected values come from the machine's own password database, so the test does not
        // assume what root is called or where its home is. The record belongs to the C library and
        // must not be freed.
        const struct passwd* root = ::getpwuid(0);
        QVERIFY(root);
        const std::optional<OllamaServerFacts::Account> account = facts.account(0);
        QVERIFY(account);
        QCOMPARE(account->name, QString::fromLocal8Bit(root->pw_name));
        QCOMPARE(account->homeDirectory, QString::fromLocal8Bit(root->pw_dir));
        // Checked only where the database has no such user, since nothing prevents a machine from
        // having one. The number fits the 32 unsigned bits of a uid but not a signed int, hence
        // the suffix.
        if (!::getpwuid(3'999'999'999u))
            QVERIFY(!facts.account(3'999'999'999u));
    }

    // What a user without rights sees: a store it may not list, or may not even reach.
    void folders() {
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock);
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("service/.ollama/models"))));
        // A plain file, used below as a path that exists but is no folder.
        QFile file(home.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        using Access = OllamaServerFacts::FolderAccess;
        // The plain case first, while the permissions are still as they were made: the folder can
        // be listed and its owner is the test's user.
        const OllamaServerFacts::Folder readable =
            facts.folder(home.filePath(QStringLiteral("service/.ollama/models")));
        QCOMPARE(readable.access, Access::readable);
        QCOMPARE(readable.owner, ::geteuid());
        QCOMPARE(facts.folder(home.filePath(QStringLiteral("gone"))).access, Access::absent);
        // A file where a folder is expected counts as no folder, the same answer as for a missing
        // or an empty path.
        QCOMPARE(facts.folder(home.filePath(QStringLiteral("file"))).access, Access::absent);
        QCOMPARE(facts.folder(QString()).access, Access::absent);

        // The home closed to others, as useradd makes a service's home on many systems.
        QVERIFY(::chmod(QFile::encodeName(home.path()).constData(), 0755) == 0);
        // Mode 0700 shuts out everybody but the owner. The temporary folder above it is opened to
        // 0755 because QTemporaryDir makes it private, and then the other user could not get as
        // far as this folder.
        QVERIFY(::chmod(QFile::encodeName(home.filePath(QStringLiteral("service"))).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(home.filePath(QStringLiteral("file"))).constData(), 0755) == 0);
        // Asks for one folder with the rights of an unprivileged user, and puts the rights back
        // before returning so that the checks after it run as before. For a test not run as root
        // it is a plain call.
        const auto asAnotherUser = [&](const QString& path) {
            // Root reads everything: look as "nobody" does, for this call only.
            const bool root = ::geteuid() == 0;
            // Only the effective ids change, so the real user stays root and the way back is open.
            // The group is changed while the process may still do so, before the user.
            if (root && (::setegid(65534) != 0 || ::seteuid(65534) != 0))
                qFatal("cannot become nobody");
            const OllamaServerFacts::Folder folder = facts.folder(path);
            // The reverse order: the user first, which brings back the right to set the group.
            // Going on as the wrong user would make later tests fail for no visible reason, so a
            // failure here ends the program.
            if (root && (::seteuid(0) != 0 || ::setegid(0) != 0))
                qFatal("cannot become root again");
            return folder;
        };
        // Without root there is no second user to look as, and the owner may read its own 0700
        // folder. Taking away all rights, mode 0, shuts the owner out as well.
        if (::geteuid() != 0)
            QVERIFY(::chmod(QFile::encodeName(home.filePath(QStringLiteral("service"))).constData(), 0) == 0);
        // The folder itself can still be examined, because that takes rights on its parent and not
        // on the folder. So its owner is known though its contents are not.
        const OllamaServerFacts::Folder closed = asAnotherUser(home.filePath(QStringLiteral("service")));
        QCOMPARE(closed.access, Access::unreadable);
        QCOMPARE(closed.owner, ::geteuid());
        // Below it, nothing can be looked at: the owner is that of the closed folder.
        const OllamaServerFacts::Folder behind =
            asAnotherUser(home.filePath(QStringLiteral("service/.ollama/models")));
        QCOMPARE(behind.access, Access::unreadable);
        QCOMPARE(behind.owner, ::geteuid());
        // Gives the owner its rights back, without which the temporary folder could not be emptied
        // and removed at the end.
        QVERIFY(::chmod(QFile::encodeName(home.filePath(QStringLiteral("service"))).constData(), 0700) == 0);
    }

    // The unit is asked only when it is installed, through systemctl's show, and its answer kept a while.
    void theServiceUnitIsAskedWhenInstalledAndRemembered() {
        QTemporaryDir units;
        QTemporaryDir tools;
        LiveOllamaServerFacts::Options options;
        // The first folder does not exist, which must not keep the unit in the second from being
        // found.
        options.unitFolders = {units.filePath(QStringLiteral("none")), units.path()};
        options.systemctl =
            writeSystemctl(tools, R"(Environment="OLLAMA_MODELS=/data/ollama models" OLLAMA_HOST=0.0.0.0)");
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock, options);

        // With no unit file in either folder the answer is none, and the empty list of runs shows
        // that systemctl was not started to find that out.
        QVERIFY(!facts.serviceEnvironment());
        QVERIFY(runsOf(tools).isEmpty());
        // Not installed is remembered too, for as long as an answer is.
        QFile unit(units.filePath(QStringLiteral("ollama.service")));
        // The file is left empty on purpose: its being there is enough for systemctl to be asked,
        // and the environment then comes from the answer, not from the file.
        QVERIFY(unit.open(QIODevice::WriteOnly));
        unit.close();
        // The unit is there now, but the earlier "none" has not expired because the fake clock has
        // not moved.
        QVERIFY(!facts.serviceEnvironment());
        clock.advance(options.serviceLifetime);

        const std::optional<QProcessEnvironment> environment = facts.serviceEnvironment();
        QVERIFY(environment);
        QCOMPARE(environment->value(QStringLiteral("OLLAMA_MODELS")), QStringLiteral("/data/ollama models"));
        // A single entry shows both that the two calls before the clock moved ran nothing and that
        // the arguments are exactly these, both properties asked for in one run.
        QCOMPARE(runsOf(tools),
                 QStringList{QStringLiteral(
                     "show --no-pager --property=Environment --property=UnsetEnvironment ollama.service")});
        // One second short of the lifetime the kept answer still serves, so the count stays at 1.
        // The next second makes its age equal to the lifetime, which already counts as expired,
        // and the count goes to 2.
        clock.advance(options.serviceLifetime - 1s);
        QVERIFY(facts.serviceEnvironment());
        QCOMPARE(runsOf(tools).size(), 1);
        clock.advance(1s);
        QVERIFY(facts.serviceEnvironment());
        QCOMPARE(runsOf(tools).size(), 2);
    }

    // Without a service manager to ask, the unit's files below the machine's root are read: the first
    // unit folder's file, then the drop-ins of every folder by name, the first folder's of each name.
    void withoutAServiceManagerTheUnitsFilesAreRead() {
        QTemporaryDir root;
        const QList<std::pair<const char*, QByteArray>> files = {
            {"usr/lib/systemd/system/ollama.service", "[Service]\nEnvironment=OLLAMA_MODELS=/usr/lib/one SHIPPED=1\n"},
            {"etc/systemd/system/ollama.service", "[Service]\nEnvironment=\"OLLAMA_MODELS=/etc/own\"\n"},
            {"usr/lib/systemd/system/ollama.service.d/10-models.conf",
             "[Service]\nEnvironment=OLLAMA_MODELS=/usr/lib/drop-in\n"},
            {"usr/lib/systemd/system/ollama.service.d/30-host.conf", "[Service]\nEnvironment=OLLAMA_HOST=0.0.0.0\n"},
            {"etc/systemd/system/ollama.service.d/20-models.conf",
             "[Service]\nEnvironment=\"OLLAMA_MODELS=/data/ollama models\"\n"},
            {"etc/systemd/system/ollama.service.d/30-host.conf", "[Service]\nEnvironment=OLLAMA_HOST=127.0.0.1\n"},
            {"etc/systemd/system/ollama.service.d/40-notes.txt",
             "[Service]\nEnvironment=OLLAMA_MODELS=/not/a/drop-in\n"},
            {"usr/lib/systemd/system/ollama.service.d/50-masked.conf", "[Service]\nEnvironment=OLLAMA_MODELS=/masked\n"},
        };
        for (const auto& [path, contents] : files)
            writeFile(root, QString::fromLatin1(path), contents);
        // Made after the files because a link needs its folder to exist, and the drop-ins written
        // for etc have created it.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"),
                            root.filePath(QStringLiteral("etc/systemd/system/ollama.service.d/50-masked.conf"))));
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock, LiveOllamaServerFacts::under(root.path()));

        const std::optional<QProcessEnvironment> environment = facts.serviceEnvironment();
        QVERIFY(environment);
        // The whole environment is compared, so a variable from a file that should have been
        // passed over would fail the test too.
        QCOMPARE(*environment, variables({{"OLLAMA_MODELS", "/data/ollama models"}, {"OLLAMA_HOST", "127.0.0.1"}}));
    }

    // The drop-ins for every service ("service.d", beside each unit folder) apply too: after the unit's
    // own drop-ins of the same name, each name once, all in the order of their names.
    void dropInsForEveryService_data() {
        using Files = UnitFolderFiles;
        // Every row builds on the unit file that the test writes, with OLLAMA_MODELS=/unit and
        // A=1. A=1 in each expected result shows that the unit itself was still read.
        QTest::addColumn<Files>("files");
        QTest::addColumn<QProcessEnvironment>("expected");
        const auto file = [](const char* path, const char* contents) {
            return std::pair{QString::fromLatin1(path), QByteArray(contents)};
        };
        QTest::newRow("one sets the folder")
            << Files{file("etc/systemd/system/service.d/10-models.conf", "[Service]\nEnvironment=OLLAMA_MODELS=/all\n")}
            << variables({{"OLLAMA_MODELS", "/all"}, {"A", "1"}});
        QTest::newRow("from any unit folder")
            << Files{file("usr/lib/systemd/system/service.d/10-models.conf",
                          "[Service]\nEnvironment=OLLAMA_MODELS=/all\n")}
            << variables({{"OLLAMA_MODELS", "/all"}, {"A", "1"}});
        // The drop-in unsets a name which the unit's own file assigned, so the removal has to span
        // both kinds of files.
        QTest::newRow("one unsets the folder")
            << Files{file("etc/systemd/system/service.d/90-clean.conf", "[Service]\nUnsetEnvironment=OLLAMA_MODELS\n")}
            << variables({{"A", "1"}});
        // Both files are called 10-models.conf, so just one is used. That it belongs to this unit
        // counts for more than etc ranking above usr/lib.
        QTest::newRow("the unit's own of one name wins, whatever its folder")
            << Files{file("etc/systemd/system/service.d/10-models.conf", "[Service]\nEnvironment=OLLAMA_MODELS=/all\n"),
                     file("usr/lib/systemd/system/ollama.service.d/10-models.conf",
                          "[Service]\nEnvironment=OLLAMA_MODELS=/own\n")}
            << variables({{"OLLAMA_MODELS", "/own"}, {"A", "1"}});
        // The names differ, so both files are read, 10 and then 20. The later one wins though it
        // is for every service and lies in the lower folder.
        QTest::newRow("a later name wins, whichever folder holds it")
            << Files{file("etc/systemd/system/ollama.service.d/10-models.conf",
                          "[Service]\nEnvironment=OLLAMA_MODELS=/own\n"),
                     file("usr/lib/systemd/system/service.d/20-models.conf",
                          "[Service]\nEnvironment=OLLAMA_MODELS=/all\n")}
            << variables({{"OLLAMA_MODELS", "/all"}, {"A", "1"}});
        QTest::newRow("of two for every service, the first folder's")
            << Files{file("etc/systemd/system/service.d/10-models.conf", "[Service]\nEnvironment=OLLAMA_MODELS=/etc\n"),
                     file("usr/lib/systemd/system/service.d/10-models.conf",
                          "[Service]\nEnvironment=OLLAMA_MODELS=/usr\n")}
            << variables({{"OLLAMA_MODELS", "/etc"}, {"A", "1"}});
        // The masked file still takes the name 10-models.conf, so the one for every service is not
        // read in its place and the unit's own /unit remains.
        QTest::newRow("masked by the unit's own of that name")
            << Files{file("etc/systemd/system/ollama.service.d/10-models.conf", "/dev/null"),
                     file("etc/systemd/system/service.d/10-models.conf", "[Service]\nEnvironment=OLLAMA_MODELS=/all\n")}
            << variables({{"OLLAMA_MODELS", "/unit"}, {"A", "1"}});
        // Two near misses: an ending other than .conf, and a drop-in folder that belongs to
        // another service.
        QTest::newRow("not a drop-in")
            << Files{file("etc/systemd/system/service.d/10-models.txt", "[Service]\nEnvironment=OLLAMA_MODELS=/all\n"),
                     file("etc/systemd/system/other.service.d/10-models.conf",
                          "[Service]\nEnvironment=OLLAMA_MODELS=/other\n")}
            << variables({{"OLLAMA_MODELS", "/unit"}, {"A", "1"}});
    }
    void dropInsForEveryService() {
        QFETCH(UnitFolderFiles, files);
        QFETCH(QProcessEnvironment, expected);
        QTemporaryDir root;
        writeFile(root, QStringLiteral("usr/lib/systemd/system/ollama.service"),
                  "[Service]\nEnvironment=OLLAMA_MODELS=/unit A=1\n");
        for (const auto& [path, contents] : files) {
            // "/dev/null" stands for a link to it: a drop-in masked.
            if (contents == "/dev/null") {
                // QFile::link does not create folders, and no writeFile has made this one.
                QVERIFY(QDir().mkpath(QFileInfo(root.filePath(path)).path()));
                QVERIFY(QFile::link(QStringLiteral("/dev/null"), root.filePath(path)));
            } else {
                writeFile(root, path, contents);
            }
        }
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock, LiveOllamaServerFacts::under(root.path()));
        // Comparing with an optional checks in one step that there is an answer and that it is the
        // expected one.
        QCOMPARE(facts.serviceEnvironment(), std::optional(expected));
    }

    // A unit linked to /dev/null or left empty is masked, whatever a folder of lower rank holds; no unit
    // file at all is no unit.
    void aMaskedOrMissingUnitHasNoEnvironment_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("linked to /dev/null") << "link";
        QTest::newRow("empty") << "empty";
        QTest::newRow("none") << "none";
    }
    void aMaskedOrMissingUnitHasNoEnvironment() {
        QFETCH(QString, how);
        QTemporaryDir root;
        // In the two masked rows a usable unit lies in the lower folder, so falling through to it
        // would show as an environment. In the row "none" it has to be absent.
        if (how != QLatin1String("none"))
            writeFile(root, QStringLiteral("usr/lib/systemd/system/ollama.service"),
                      "[Service]\nEnvironment=OLLAMA_MODELS=/usr/lib/one\n");
        const QString own = root.filePath(QStringLiteral("etc/systemd/system/ollama.service"));
        if (how == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(QFileInfo(own).path()));
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), own));
        } else if (how == QLatin1String("empty")) {
            writeFile(root, QStringLiteral("etc/systemd/system/ollama.service"), {});
        }
        // A drop-in is there in each row. It must neither bring a masked unit back nor count as a
        // unit when there is none.
        writeFile(root, QStringLiteral("etc/systemd/system/ollama.service.d/models.conf"),
                  "[Service]\nEnvironment=OLLAMA_MODELS=/drop-in\n");
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock, LiveOllamaServerFacts::under(root.path()));
        QVERIFY(!facts.serviceEnvironment());
    }

    // A service manager that cannot answer (no systemd as process 1) leaves the files to tell.
    void aServiceManagerThatCannotAnswerLeavesTheFilesToTell() {
        QTemporaryDir units;
        QTemporaryDir tools;
        writeFile(units, QStringLiteral("ollama.service"), "[Service]\nEnvironment=OLLAMA_MODELS=/srv/ollama\n");
        LiveOllamaServerFacts::Options options;
        options.unitFolders = {units.path()};
        options.systemctl = tools.filePath(QStringLiteral("systemctl"));
        QFile script(options.systemctl);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The message goes to the error output and the exit code is 1. Such a run is no answer,
        // and must not be taken for an environment with nothing in it.
        script.write("#!/bin/sh\necho 'System has not been booted with systemd as init system (PID 1).' >&2\nexit 1\n");
        script.close();
        // A newly written file is not executable. Without this the script could not be started,
        // and the test would try another failure than the one it is about.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock, options);
        const std::optional<QProcessEnvironment> environment = facts.serviceEnvironment();
        QVERIFY(environment);
        QCOMPARE(*environment, variables({{"OLLAMA_MODELS", "/srv/ollama"}}));
    }

    // Lines of the tcp tables as the kernel writes them; only listening sockets count.
    void listeningSockets() {
        const uid_t self = ::geteuid();
        const unsigned char loopback[4] = {127, 0, 0, 1};
        const unsigned char any[16] = {};
        unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
        const QByteArray header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                  "timeout inode\n";
        // Four lines follow the header, and two should remain: inode 77 on port 11434 and inode 79
        // on port 8080. Inode 78 has state 01, an established connection, and "garbage" must be
        // skipped without ending the reading.
        const QByteArray tcp = header + testing::FakeProcTree::tableLine(loopback, 4, 11434, self, 77) +
                               testing::FakeProcTree::tableLine(loopback, 4, 11434, self, 78, "01") + "garbage\n" +
                               testing::FakeProcTree::tableLine(loopback, 4, 8080, 123, 79);
        const QList<LiveOllamaServerFacts::ListeningSocket> sockets =
            LiveOllamaServerFacts::parseListeningSockets(tcp, false);
        // The parser gives IPv4 addresses in the mapped form too, so a lookup can compare 16 bytes
        // whichever table a socket came from.
        std::array<quint8, 16> loopbackMapped{};
        std::copy(std::begin(mapped), std::end(mapped), loopbackMapped.begin());
        QCOMPARE(sockets.size(), 2);
        QCOMPARE(sockets.at(0), (LiveOllamaServerFacts::ListeningSocket{loopbackMapped, false, 11434, self, 77}));
        QCOMPARE(sockets.at(1).port, quint16(8080));
        QCOMPARE(sockets.at(1).owner, uid_t(123));

        const QByteArray tcp6 = header + testing::FakeProcTree::tableLine(any, 16, 11434, self, 80) +
                                testing::FakeProcTree::tableLine(mapped, 16, 1234, self, 81);
        const QList<LiveOllamaServerFacts::ListeningSocket> sockets6 =
            LiveOllamaServerFacts::parseListeningSockets(tcp6, true);
        QCOMPARE(sockets6.size(), 2);
        // Sixteen zero bytes are the address of every interface. The flag after the address tells
        // which table the line came from, which matters as a zero address means different things
        // in the two.
        QCOMPARE(sockets6.at(0), (LiveOllamaServerFacts::ListeningSocket{{}, true, 11434, self, 80}));
        QCOMPARE(sockets6.at(1).address, loopbackMapped);
        // A tcp6 line is no tcp line.
        QVERIFY(LiveOllamaServerFacts::parseListeningSockets(tcp6, false).isEmpty());
    }

    // Which socket takes a connection to the server's address, as the kernel chooses.
    void theListenerOfAnAddress_data() {
        // The rows check which sockets can take the connection and which goes first: the exact
        // address, then every IPv4 address, then every address of both kinds.
        QTest::addColumn<QList<QByteArray>>("bound");
        QTest::addColumn<QString>("host");
        QTest::addColumn<std::optional<quint64>>("inode");
        // Each bound address has the inode of its place in the list, from 1.
        using Inode = std::optional<quint64>;
        QTest::newRow("the very address") << QList<QByteArray>{"127.0.0.1"} << "127.0.0.1" << Inode(1);
        QTest::newRow("every IPv4 address") << QList<QByteArray>{"0.0.0.0"} << "127.0.0.1" << Inode(1);
        QTest::newRow("every address") << QList<QByteArray>{"::"} << "127.0.0.1" << Inode(1);
        QTest::newRow("mapped") << QList<QByteArray>{"::ffff:127.0.0.1"} << "127.0.0.1" << Inode(1);
        // All three sockets could take the connection. The exact address wins with inode 3 though
        // it is last in the list, so the order of the table's lines must not decide.
        QTest::newRow("the very address first") << QList<QByteArray>{"::", "0.0.0.0", "127.0.0.1"} << "127.0.0.1"
                                                << Inode(3);
        QTest::newRow("IPv4 before every address") << QList<QByteArray>{"::", "0.0.0.0"} << "127.0.0.1" << Inode(2);
        QTest::newRow("another loopback address") << QList<QByteArray>{"127.0.0.2"} << "127.0.0.1" << Inode();
        QTest::newRow("IPv6 loopback") << QList<QByteArray>{"0.0.0.0", "::1"} << "::1" << Inode(2);
        QTest::newRow("IPv6 loopback, every address") << QList<QByteArray>{"0.0.0.0", "::"} << "::1" << Inode(2);
        QTest::newRow("localhost, either") << QList<QByteArray>{"::1"} << "localhost" << Inode(1);
        // Sockets on every address are bound, but the host is no loopback address, so there is no
        // answer. The same goes for a name other than localhost in the next row.
        QTest::newRow("another host") << QList<QByteArray>{"0.0.0.0", "::"} << "192.168.1.2" << Inode();
        QTest::newRow("a name") << QList<QByteArray>{"0.0.0.0"} << "example.org" << Inode();
        QTest::newRow("nothing") << QList<QByteArray>{} << "127.0.0.1" << Inode();
    }
    void theListenerOfAnAddress() {
        QFETCH(QList<QByteArray>, bound);
        QFETCH(QString, host);
        QFETCH(std::optional<quint64>, inode);
        QList<LiveOllamaServerFacts::ListeningSocket> sockets;
        quint64 next = 1;
        for (const QByteArray& address : bound) {
            // Of the addresses in the table only those of IPv6 hold a colon. That decides the
            // address family, the number of bytes and which table the line is parsed as.
            const bool ipv6 = address.contains(':');
            unsigned char bytes[16] = {};
            QVERIFY(::inet_pton(ipv6 ? AF_INET6 : AF_INET, address.constData(), bytes) == 1);
            // `next` goes up here, before the line for the other port is made. The first address
            // gets inode 1 and its twin on port 11435 gets 1002, so a twin chosen by mistake
            // cannot pass for an expected inode.
            const QByteArray line = testing::FakeProcTree::tableLine(bytes, ipv6 ? 16 : 4, 11434, 0, next++);
            sockets += LiveOllamaServerFacts::parseListeningSockets(line, ipv6);
            // The same address on another port is never the one.
            sockets += LiveOllamaServerFacts::parseListeningSockets(
                testing::FakeProcTree::tableLine(bytes, ipv6 ? 16 : 4, 11435, 0, 1000 + next), ipv6);
        }
        const std::optional<LiveOllamaServerFacts::ListeningSocket> chosen =
            LiveOllamaServerFacts::loopbackListenerAmong(sockets, host, 11434);
        // Only the inode is compared, as it alone identifies the row's socket. No listener chosen
        // becomes an empty optional, as in the rows with Inode().
        QCOMPARE(chosen ? std::optional(chosen->inode) : std::nullopt, inode);
    }

    // A real socket: this process listens, and a child holding a socket it was handed is found by it.
    void aRealListenerAndItsProcess() {
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock);
        QTcpServer server;
        // Port 0 lets the kernel pick a free port, so the test does not clash with anything else
        // on the machine. serverPort tells which one it became.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const std::optional<OllamaServerFacts::Listener> found =
            facts.loopbackListener(QStringLiteral("127.0.0.1"), server.serverPort());
        QCOMPARE(found, (OllamaServerFacts::Listener{::geteuid(), qint32(::getpid())}));
        // Asked again, the process found last is looked at first, and is still the one.
        QCOMPARE(facts.loopbackListener(QStringLiteral("localhost"), server.serverPort()), found);
        // The server listens on the IPv4 loopback address alone, so the same port on ::1 has no
        // listener.
        QVERIFY(!facts.loopbackListener(QStringLiteral("::1"), server.serverPort()));

        // A socket this process made and handed to a child, then let go of: the child is the listener.
        const int socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(socket >= 0);
        // The zeroed structure means every address and port 0, again a port of the kernel's
        // choice.
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        socklen_t length = sizeof any;
        QVERIFY(::bind(socket, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0);
        QVERIFY(::listen(socket, 1) == 0);
        // Fills in the port the kernel chose. `length` goes in as the room available and comes
        // back as the size used, so it must be set before the call.
        QVERIFY(::getsockname(socket, reinterpret_cast<sockaddr*>(&any), &length) == 0);
        const quint16 port = ntohs(any.sin6_port);
        // Descriptor 3 is the first after input, output and error. If the copy fails the child
        // ends at once, and the test does not go on with a child that holds no socket.
        Sleeper child(QProcessEnvironment::systemEnvironment(), [socket] {
            if (::dup2(socket, 3) != 3)
                ::_exit(127);
        });
        ::close(socket);
        QVERIFY(child.started);
        // The socket listens on every IPv6 address and is looked up through 127.0.0.1. The process
        // is found by the descriptor it holds, not by who made the socket, so the answer is the
        // child and not this test.
        QCOMPARE(facts.loopbackListener(QStringLiteral("127.0.0.1"), port),
                 (OllamaServerFacts::Listener{::geteuid(), child.pid()}));
        QCOMPARE(facts.processArguments(child.pid()), (QList<QByteArray>{"/bin/sleep", "60"}));
        // The child holds the last descriptor of the socket, so the kernel closes it when the
        // child ends and the port has no listener any more.
        child.process.kill();
        child.process.waitForFinished(10'000);
        QVERIFY(!facts.loopbackListener(QStringLiteral("127.0.0.1"), port));
        QVERIFY(!facts.processArguments(child.pid()));
    }

    // Another user's listener: its process cannot be looked at (here: is not in the table), its owner
    // is still known.
    void anotherUsersListenerIsKnownByItsOwner() {
        QTemporaryDir root;
        testing::FakeProcTree proc(root.filePath(QStringLiteral("proc")));
        // The last list holds the socket inodes the process has open. Process 41 holds inode 9 and
        // nothing holds inode 7, which is what tells the two listeners below apart.
        proc.addProcess(41, ::geteuid(), {"ollama", "serve"}, {}, {9});
        proc.addListener("127.0.0.1", 11434, 64'999, 7);
        proc.addListener("::", 11435, ::geteuid(), 9);
        testing::FakeClock clock;
        const LiveOllamaServerFacts facts(clock, LiveOllamaServerFacts::under(root.path()));
        // The owner comes from the line of the tcp table and the pid from the descriptors in
        // /proc. With no holder found the listener is still reported, with its pid left empty.
        QCOMPARE(facts.loopbackListener(QStringLiteral("127.0.0.1"), 11434),
                 (OllamaServerFacts::Listener{64'999, std::nullopt}));
        QCOMPARE(facts.loopbackListener(QStringLiteral("127.0.0.1"), 11435),
                 (OllamaServerFacts::Listener{::geteuid(), 41}));
        QCOMPARE(facts.processArguments(41), (QList<QByteArray>{"ollama", "serve"}));
        QVERIFY(!facts.processArguments(42));
    }

    // Whatever the program does, the caller gets its output only when it ends well, soon and briefly.
    void boundedCommands_data() {
        // Each row is run as "program -c script" within 300 milliseconds and 64 KiB. Only the
        // first keeps to every bound.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("answered");
        QTest::newRow("prints and ends") << "/bin/sh"
                                         << "printf 'Environment=\\n'" << true;
        // The output is complete and looks right, but the exit code is 3, so it is withheld.
        QTest::newRow("ends with an error") << "/bin/sh"
                                            << "echo Environment=; exit 3" << false;
        // $$ is the shell's own process id. An end by signal has no exit code of its own and must
        // not be taken for success.
        QTest::newRow("killed by a signal") << "/bin/sh"
                                            << "kill -9 $$" << false;
        // exec puts sleep in the shell's place, so ending the started process ends the sleep
        // itself.
        QTest::newRow("never ends") << "/bin/sh"
                                    << "exec sleep 30" << false;
        // The pipe reaches its end at once while the process goes on. The end of the output is
        // therefore not enough to call the run finished.
        QTest::newRow("closes its output and stays") << "/bin/sh"
                                                     << "exec >/dev/null; exec sleep 30" << false;
        // yes prints without end, so the run has to be cut off by the limit on size or on time
        // instead of gathering output until memory runs out.
        QTest::newRow("floods") << "/bin/sh"
                                << "exec yes" << false;
        // The background yes holds the output pipe as well, so it can stay open after the shell is
        // gone. Waiting for the pipe to close could then go past the time allowed.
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
        // The limits are 300 milliseconds and 64 * 1024 = 65536 bytes. The sleeping scripts last
        // 30 seconds, so a run that waited for one of them would go far past the 5 seconds checked
        // below.
        const std::optional<QByteArray> output = LiveOllamaServerFacts::runBoundedCommand(
            program, {QStringLiteral("-c"), script}, 300ms, 64 * 1024);
        QCOMPARE(output.has_value(), answered);
        if (output)
            QCOMPARE(*output, QByteArray("Environment=\n"));
        // The bound only catches a run that hangs.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }
};

// Runs the tests with a QCoreApplication, which the processes and sockets need, and without a
// display. The class is declared in a .cpp file, so the code moc generates for it has to be
// included at the end.
QTEST_GUILESS_MAIN(LiveOllamaServerFactsTest)
#include "tst_LiveOllamaServerFacts.moc"
