#include "telemetry/diagnostics/LocalDiagnosticsStore.h"

#include "platform/PlatformLayout.h"
#include "platform/linux/LiveClock.h"

#include "FakeClock.h"
#include "StrangeEntries.h"
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

using namespace tarnwell;
using testing::FakeClock;
using testing::TemporaryHome;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList zipEntries(const QString& path) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names << QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
    zip_discard(archive);
    names.sort();
    return names;
}

// A log line with this message is 24 (stamp) + 2 + message + 1 bytes long.
constexpr qint64 lineOverhead = 27;

// The writers of the two-process test: lines of exactly this length, so every log generation holds the
// same number of lines and the files at the end say whether a generation went missing.
constexpr qint64 writerLineBytes = 4096;
constexpr int linesPerWriter = 1000;
const char* const appendLinesCommand = "--append-log-lines";

// Run in a child process: appends linesPerWriter numbered lines to the log of the store under `home`,
// laid out as the test's TemporaryHome is.
int appendLogLines(const QString& home, const QString& writer) {
    const FixedPlatformLayout layout = FixedPlatformLayout::xdgStyle(home);
    LocalDiagnosticsStore store(layout, LiveClock::shared(), {});
    for (int i = 0; i < linesPerWriter; ++i) {
        QString message = writer + QStringLiteral(" %1 ").arg(i, 6, 10, QLatin1Char('0'));
        message += QString(writerLineBytes - lineOverhead - message.size(), QLatin1Char('x'));
        store.log(message);
    }
    store.drain();
    return 0;
}

QList<QByteArray> linesOf(const QString& path) {
    QList<QByteArray> lines = readAll(path).split('\n');
    lines.removeLast(); // after the final line feed
    return lines;
}

} // namespace

class LocalDiagnosticsStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstLineCreatesTheFoldersAndTheLog() {
        TemporaryHome home;
        FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 123), Qt::UTC));
        QDir(home.layout().applicationSupportDirectory()).removeRecursively();
        LocalDiagnosticsStore store(home.layout(), clock, {});
        QCOMPARE(store.diagnosticsDirectory(),
                 home.layout().applicationSupportDirectory() + QStringLiteral("/Tarnwell/Diagnostics"));
        QVERIFY(QFileInfo(store.diagnosticsDirectory()).isDir());
        store.log(QStringLiteral("clean-launch"));
        store.drain();
        QCOMPARE(readAll(store.logPath()), QByteArray("2026-03-01T14:05:09.123Z  clean-launch\n"));
    }

    void linesKeepTheOrderOfTheCalls() {
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        for (int i = 0; i < 200; ++i)
            store.log(QStringLiteral("line %1").arg(i));
        store.drain();
        const QList<QByteArray> lines = readAll(store.logPath()).split('\n');
        QCOMPARE(lines.size(), 201);
        for (int i = 0; i < 200; ++i)
            QVERIFY(lines[i].endsWith("  line " + QByteArray::number(i)));
    }

    void rotatesOnlyAboveTheLimit_data() {
        QTest::addColumn<qint64>("sizeAfterAppend");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("exactly the limit stays") << qint64(524288) << false;
        QTest::newRow("one byte above rotates") << qint64(524289) << true;
    }
    void rotatesOnlyAboveTheLimit() {
        QFETCH(qint64, sizeAfterAppend);
        QFETCH(bool, rotated);
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        const QString message = QStringLiteral("the last line");
        writeBytes(store.logPath(), QByteArray(sizeAfterAppend - lineOverhead - message.size(), 'x'));
        store.log(message);
        store.drain();
        if (rotated) {
            QCOMPARE(QFileInfo(store.logPath()).size(), 0);
            QCOMPARE(QFileInfo(store.backupLogPath()).size(), sizeAfterAppend);
            QVERIFY(readAll(store.backupLogPath()).endsWith("  the last line\n"));
        } else {
            QCOMPARE(QFileInfo(store.logPath()).size(), sizeAfterAppend);
            QVERIFY(!QFile::exists(store.backupLogPath()));
        }
    }

    void secondRotationReplacesTheFirstBackup() {
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        writeBytes(store.logPath(), QByteArray(LocalDiagnosticsStore::maxLogBytes, 'a'));
        store.log(QStringLiteral("first"));
        store.drain();
        writeBytes(store.logPath(), QByteArray(LocalDiagnosticsStore::maxLogBytes, 'b'));
        store.log(QStringLiteral("second"));
        store.drain();
        const QByteArray backup = readAll(store.backupLogPath());
        QVERIFY(backup.startsWith('b'));
        QVERIFY(backup.endsWith("  second\n"));
        QCOMPARE(QFileInfo(store.logPath()).size(), 0);
    }

    void failedRotationKeepsTheLiveLog() {
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        // A folder with something in it where the backup goes: the move fails.
        QDir().mkpath(store.backupLogPath() + QStringLiteral("/occupied"));
        writeBytes(store.logPath(), QByteArray(LocalDiagnosticsStore::maxLogBytes, 'a'));
        store.log(QStringLiteral("kept"));
        store.log(QStringLiteral("also kept"));
        store.drain();
        const QByteArray log = readAll(store.logPath());
        QVERIFY(log.startsWith(QByteArray(1024, 'a')));
        QVERIFY(log.contains("  kept\n"));
        QVERIFY(log.endsWith("  also kept\n"));
        QCOMPARE(log.size(), LocalDiagnosticsStore::maxLogBytes + 2 * lineOverhead + 4 + 9);
    }

    // Something other than the log at its place is not written through or waited on: it is moved aside
    // as it is and the line goes to a log of our own.
    void strangeEntryAtTheLogsPlaceIsSetAside_data() { testing::addStrangeEntryRows(false); }
    void strangeEntryAtTheLogsPlaceIsSetAside() {
        QFETCH(testing::StrangeEntry, entry);
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        const testing::PlantedEntry planted =
            testing::plantStrangeEntry(entry, store.logPath(), home.path(QStringLiteral("elsewhere")));
        store.log(QStringLiteral("clean-launch"));
        store.drain();
        QVERIFY(planted.outsideUntouched());
        QVERIFY(!QFileInfo(store.logPath()).isSymLink());
        QVERIFY(readAll(store.logPath()).endsWith("  clean-launch\n"));
        const QStringList aside = QDir(store.diagnosticsDirectory())
                                      .entryList({QStringLiteral("tarnwell.log.corrupt-*")}, QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        QVERIFY(planted.standsAt(store.diagnosticsDirectory() + QLatin1Char('/') + aside.first()));
    }

    // A marker place holding something else is never pending, is not marked through, and a new marker
    // replaces the entry itself.
    void strangeEntryAtTheMarkersPlaceIsNeverFollowed_data() { testing::addStrangeEntryRows(); }
    void strangeEntryAtTheMarkersPlaceIsNeverFollowed() {
        QFETCH(testing::StrangeEntry, entry);
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        const testing::PlantedEntry planted =
            testing::plantStrangeEntry(entry, store.crashMarkerPath(), home.path(QStringLiteral("elsewhere")));
        QVERIFY(!store.pendingCrashMarker());
        store.markCrashPromptHandled();
        QVERIFY(planted.standsAt(store.crashMarkerPath()));
        QVERIFY(planted.outsideUntouched());
        store.writeCrashMarker(QStringLiteral("test-crash-requested"), clock.now(), false);
        QVERIFY(planted.outsideUntouched());
        QVERIFY(!QFileInfo(store.crashMarkerPath()).isSymLink());
        QVERIFY(store.pendingCrashMarker().has_value());
        store.drain();
    }

    // A marker that cannot be read or decoded is kept beside its place, as it was, when the store is
    // made, and a new marker never overwrites it.
    void anUnreadableMarkerIsSetAsideNotOverwritten_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<mode_t>("mode");
        QTest::newRow("not JSON") << QByteArray("{date") << mode_t(0600);
        QTest::newRow("not an object") << QByteArray(R"(["2026-01-14T12:00:00Z"])") << mode_t(0600);
        QTest::newRow("a file we may not read") << QByteArray(R"({"date":"2026-01-14T12:00:00Z"})") << mode_t(0);
        QTest::newRow("over 4 MiB") << QByteArray(5 * 1024 * 1024, ' ') << mode_t(0600);
    }
    void anUnreadableMarkerIsSetAsideNotOverwritten() {
        QFETCH(QByteArray, contents);
        QFETCH(mode_t, mode);
        TemporaryHome home;
        FakeClock clock;
        const QString marker = LocalDiagnosticsStore(home.layout(), clock, {}).crashMarkerPath();
        writeBytes(marker, contents);
        QVERIFY(::chmod(QFile::encodeName(marker).constData(), mode) == 0);
        if (mode == 0 && ::access(QFile::encodeName(marker).constData(), R_OK) == 0)
            QSKIP("this user reads files of mode 000");

        LocalDiagnosticsStore store(home.layout(), clock, {});
        QVERIFY(store.crashMarkerWritable());
        const QStringList aside =
            QDir(store.diagnosticsDirectory()).entryList({QStringLiteral("last-crash.json.corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        const QString kept = store.diagnosticsDirectory() + QLatin1Char('/') + aside.first();
        QVERIFY(::chmod(QFile::encodeName(kept).constData(), 0600) == 0);
        QCOMPARE(readAll(kept), contents);
        store.writeCrashMarker(QStringLiteral("test-crash-requested"), clock.now(), false);
        QVERIFY(store.pendingCrashMarker().has_value());
        QCOMPARE(readAll(kept), contents);
        store.drain();
    }

    // When it cannot be moved aside, nothing is written over it in this run, not even by a crash.
    void anUnmovableUnreadableMarkerIsNeverOverwritten() {
        TemporaryHome home;
        FakeClock clock;
        const QString marker = LocalDiagnosticsStore(home.layout(), clock, {}).crashMarkerPath();
        writeBytes(marker, "{date");
        const QString base = marker + QStringLiteral(".corrupt-") + QString::number(clock.now().toSecsSinceEpoch());
        for (int attempt = 1; attempt <= 100; ++attempt)
            writeBytes(base + (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt)), "taken");
        LocalDiagnosticsStore store(home.layout(), clock, {});
        QVERIFY(!store.crashMarkerWritable());
        store.writeCrashMarker(QStringLiteral("test-crash-requested"), clock.now(), false);
        QCOMPARE(readAll(marker), QByteArray("{date"));
        store.drain();
    }

    // A message cannot forge a line of its own: line breaks and other control characters in it are
    // written escaped, so every line of the log is one call.
    void controlCharactersInAMessageAreEscaped_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << QStringLiteral("plain text") << QByteArray("plain text");
        QTest::newRow("a forged line")
            << QStringLiteral("unload failed\n2026-01-01T00:00:00.000Z  clean-launch")
            << QByteArray("unload failed\\n2026-01-01T00:00:00.000Z  clean-launch");
        QTest::newRow("carriage return and tab") << QStringLiteral("a\rb\tc") << QByteArray("a\\rb\\tc");
        QTest::newRow("other controls") << QStringLiteral("a\x1b[2Jb\x7f") << QByteArray("a\\u001b[2Jb\\u007f");
        QTest::newRow("next line and line separator")
            << QStringLiteral("a\u0085b\u2028c") << QByteArray("a\\u0085b\\u2028c");
        QTest::newRow("text beyond ASCII stays") << QStringLiteral("Caf\u00e9 \u00b7 x") << QByteArray("Caf\xc3\xa9 \xc2\xb7 x");
    }
    void controlCharactersInAMessageAreEscaped() {
        QFETCH(QString, message);
        QFETCH(QByteArray, written);
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        store.log(message);
        store.drain();
        const QList<QByteArray> lines = linesOf(store.logPath());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().mid(26), written);
    }

    // Two processes append to one log at once. Each rotation must take the whole generation that passed
    // the limit: with lines of one length every generation holds the same number of lines, so the
    // backup and the live log at the end hold exactly what the line count says, in each writer's order.
    void twoProcessesWritingTheLogLoseNoGeneration() {
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        QList<QProcess*> writers;
        for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
            auto* writer = new QProcess(this);
            writer->setProcessChannelMode(QProcess::ForwardedChannels);
            writer->start(QCoreApplication::applicationFilePath(),
                          {QString::fromLatin1(appendLinesCommand), home.path(), name});
            writers.append(writer);
        }
        for (QProcess* writer : std::as_const(writers)) {
            QVERIFY(writer->waitForFinished(90000));
            QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer->exitCode(), 0);
            delete writer;
        }

        const int total = 2 * linesPerWriter;
        const int perGeneration = int(LocalDiagnosticsStore::maxLogBytes / writerLineBytes) + 1;
        const QList<QByteArray> backup = linesOf(store.backupLogPath());
        const QList<QByteArray> live = linesOf(store.logPath());
        QCOMPARE(backup.size(), perGeneration);
        QCOMPARE(live.size(), total % perGeneration);
        QMap<QByteArray, int> next;
        for (const QByteArray& line : backup + live) {
            QCOMPARE(line.size() + 1, writerLineBytes);
            const QList<QByteArray> fields = line.mid(26).split(' ');
            const int number = fields.value(1).toInt();
            if (next.contains(fields.value(0)))
                QCOMPARE(number, next[fields.value(0)]);
            next[fields.value(0)] = number + 1;
        }
        for (const int after : std::as_const(next))
            QCOMPARE(after, linesPerWriter);
    }

    void writesTheCrashMarker() {
        TemporaryHome home;
        FakeClock clock;
        BundleInfo bundle;
        bundle.shortVersion = QStringLiteral("1.2.0");
        LocalDiagnosticsStore store(home.layout(), clock, bundle);
        const QDateTime crashedAt(QDate(2026, 1, 15), QTime(11, 59, 58, 5), Qt::UTC);
        store.writeCrashMarker(QStringLiteral("failed at /home/ann/models/x.gguf"), crashedAt, true);
        const QJsonObject marker = QJsonDocument::fromJson(readAll(store.crashMarkerPath())).object();
        QCOMPARE(marker.value(QStringLiteral("reason")).toString(), QStringLiteral("failed at [path]"));
        QCOMPARE(marker.value(QStringLiteral("date")).toString(), QStringLiteral("2026-01-15T11:59:58.005Z"));
        QCOMPARE(marker.value(QStringLiteral("appVersion")).toString(), QStringLiteral("1.2.0"));
        QCOMPARE(marker.value(QStringLiteral("build")).toString(), QStringLiteral("?"));
        QCOMPARE(marker.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
        QCOMPARE(marker.value(QStringLiteral("sentRemotely")), QJsonValue(true));
        QVERIFY(!marker.contains(QStringLiteral("promptHandled")));
        store.drain();
        QVERIFY(readAll(store.logPath()).endsWith("  crash-marker: failed at [path]\n"));
        QVERIFY(store.pendingCrashMarker().has_value());
    }

    void pendingMarker_data() {
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<bool>("pending");
        QTest::newRow("7 days minus 1 s") << QByteArray(R"({"date":"2026-01-08T12:00:01.000Z"})") << true;
        QTest::newRow("7 days plus 1 s") << QByteArray(R"({"date":"2026-01-08T11:59:59.000Z"})") << false;
        QTest::newRow("no fractional seconds") << QByteArray(R"({"date":"2026-01-14T12:00:00Z"})") << true;
        QTest::newRow("with an offset") << QByteArray(R"({"date":"2026-01-14T13:00:00.000+01:00"})") << true;
        QTest::newRow("in the future") << QByteArray(R"({"date":"2026-02-01T00:00:00.000Z"})") << true;
        QTest::newRow("not a date") << QByteArray(R"({"date":"yesterday"})") << false;
        QTest::newRow("date without time") << QByteArray(R"({"date":"2026-01-14"})") << false;
        QTest::newRow("date not a string") << QByteArray(R"({"date":12})") << false;
        QTest::newRow("no date") << QByteArray(R"({"reason":"x"})") << false;
        QTest::newRow("handled false")
            << QByteArray(R"({"date":"2026-01-14T12:00:00Z","promptHandled":false})") << true;
        QTest::newRow("handled true")
            << QByteArray(R"({"date":"2026-01-14T12:00:00Z","promptHandled":true})") << false;
        QTest::newRow("handled not a Boolean")
            << QByteArray(R"({"date":"2026-01-14T12:00:00Z","promptHandled":"yes"})") << true;
        QTest::newRow("not an object") << QByteArray(R"(["2026-01-14T12:00:00Z"])") << false;
        QTest::newRow("empty object") << QByteArray("{}") << false;
        QTest::newRow("not JSON") << QByteArray("{date") << false;
    }
    void pendingMarker() {
        QFETCH(QByteArray, marker);
        QFETCH(bool, pending);
        TemporaryHome home;
        FakeClock clock(QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
        LocalDiagnosticsStore store(home.layout(), clock, {});
        writeBytes(store.crashMarkerPath(), marker);
        QCOMPARE(store.pendingCrashMarker().has_value(), pending);
    }

    void markingAnOldMarkerHandledKeepsItsKeys() {
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        store.writeCrashMarker(QStringLiteral("test-crash-requested"), clock.now(), false);
        clock.advanceSeconds(30 * 86400);
        QVERIFY(!store.pendingCrashMarker());
        store.markCrashPromptHandled();
        const QJsonObject marker = QJsonDocument::fromJson(readAll(store.crashMarkerPath())).object();
        QCOMPARE(marker.value(QStringLiteral("promptHandled")), QJsonValue(true));
        QCOMPARE(marker.value(QStringLiteral("reason")).toString(), QStringLiteral("test-crash-requested"));
        QCOMPARE(marker.value(QStringLiteral("sentRemotely")), QJsonValue(false));
        QCOMPARE(marker.size(), 7);
    }

    void markingHandledWithoutAMarkerCreatesNothing() {
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        store.markCrashPromptHandled();
        QVERIFY(!QFile::exists(store.crashMarkerPath()));
    }

    void exportPacksTheFolderPrivately() {
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        store.writeCrashMarker(QStringLiteral("test-crash-requested"), clock.now(), false);
        store.log(QStringLiteral("logged just before the export"));
        writeBytes(store.backupLogPath(), "older\n");
        const DiagnosticsExport result = store.exportDiagnostics();
        QVERIFY2(result.succeeded(), qPrintable(result.errorDescription));
        QCOMPARE(QFileInfo(result.archivePath).fileName(),
                 QStringLiteral("Tarnwell-Diagnostics-%1.zip").arg(clock.now().toSecsSinceEpoch()));
        QCOMPARE(QFileInfo(result.archivePath).absolutePath(), store.exportDirectory());
        QVERIFY(store.exportDirectory().startsWith(home.layout().cachesDirectory()));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(store.exportDirectory()).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0700);
        QCOMPARE(zipEntries(result.archivePath),
                 QStringList({QStringLiteral("Diagnostics/"), QStringLiteral("Diagnostics/last-crash.json"),
                              QStringLiteral("Diagnostics/tarnwell.log"),
                              QStringLiteral("Diagnostics/tarnwell.log.1")}));

        // A second export in the same second replaces the first archive.
        store.log(QStringLiteral("more"));
        const DiagnosticsExport again = store.exportDiagnostics();
        QVERIFY2(again.succeeded(), qPrintable(again.errorDescription));
        QCOMPARE(again.archivePath, result.archivePath);
        QCOMPARE(QDir(store.exportDirectory()).entryList(QDir::Files).size(), 1);
    }

    void exportRefusesAFolderThatIsNotPrivate() {
        TemporaryHome home;
        FakeClock clock;
        LocalDiagnosticsStore store(home.layout(), clock, {});
        const QString elsewhere = home.makeFolder(QStringLiteral("elsewhere"));
        QDir().mkpath(QFileInfo(store.exportDirectory()).absolutePath());
        QVERIFY(QFile::link(elsewhere, store.exportDirectory()));
        const DiagnosticsExport result = store.exportDiagnostics();
        QVERIFY(!result.succeeded());
        QVERIFY(!result.errorDescription.isEmpty());
        QVERIFY(QDir(elsewhere).isEmpty());
    }
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], appendLinesCommand) == 0)
        return appendLogLines(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    LocalDiagnosticsStoreTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_LocalDiagnosticsStore.moc"
