/*
 * Exercises the code that registers a program to start at login by writing and deleting a desktop
 * entry in a real but temporary home folder. The tests build a LaunchAtLogin from the home's
 * layout, a program path and a recording log, then check three outcomes of a request: the returned
 * flag, the files on disk and what was logged. Success must log nothing, while a refused or failed
 * request returns false and adds one log entry. Quoting of the Exec value is checked first as text
 * and then through a real desktop launcher.
 */
#include "platform/UserDefaults.h"
#include "preferences/AppPreferences.h"
#include "preferences/LaunchAtLogin.h"
#include "preferences/linux/LiveSystemLog.h"

#include "DesktopLaunch.h"
#include "TemporaryHome.h"

#include <QFile>
#include <QtTest>

using namespace tarnwell;

namespace {

// Keeps reported errors in call order so a test can count them and read their parts. The tests
// declare it before the LaunchAtLogin that receives it, so it is destroyed after that object.
class RecordingSystemLog : public SystemLog {
public:
    struct Entry {
        QString subsystem, category, message;
    };
    void error(const QString& subsystem, const QString& category, const QString& message) override {
        entries.append({subsystem, category, message});
    }
    QList<Entry> entries;
};

// Gives an empty array when the file can't be opened, so a missing file and an empty one look
// alike. Callers need a check on the content, such as the header test below, to tell that an entry
// was written.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class LaunchAtLoginTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registeringWritesTheAutostartEntry() {
        testing::TemporaryHome home;
        RecordingSystemLog log;
        LaunchAtLogin launch(home.layout(), u"/opt/Tarnwell/bin/tarnwell"_qs, log);
        QCOMPARE(launch.entryPath(),
                 home.layout().configDirectory() + u"/autostart/com.tarnwell.app.desktop"_qs);

        QVERIFY(launch.setLaunchAtLogin(true));
        const QByteArray entry = readAll(launch.entryPath());
        // The group header must be the very first line. The two checks after it include the line
        // breaks on both sides, so they match whole lines and not part of a longer key or value.
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QVERIFY(entry.contains("\nType=Application\n"));
        QVERIFY(entry.contains("\nExec=\"/opt/Tarnwell/bin/tarnwell\"\n"));
        // A second registration is a request like any other and leaves the same entry.
        QVERIFY(launch.setLaunchAtLogin(true));
        QCOMPARE(readAll(launch.entryPath()), entry);
        QVERIFY(log.entries.isEmpty());
    }

    void unregisteringRemovesOnlyTheEntry() {
        testing::TemporaryHome home;
        // A neighbour in the same autostart folder shows that unregistering deletes one file and
        // leaves the folder and its other entries alone.
        const QString other = home.writeFile(u".config/autostart/other.desktop"_qs, "[Desktop Entry]\n");
        RecordingSystemLog log;
        LaunchAtLogin launch(home.layout(), u"/usr/bin/tarnwell"_qs, log);
        QVERIFY(launch.setLaunchAtLogin(true));
        QVERIFY(launch.setLaunchAtLogin(false));
        QVERIFY(!QFile::exists(launch.entryPath()));
        QVERIFY(QFile::exists(other));
        // Nothing registered: nothing to undo, and nothing logged.
        QVERIFY(launch.setLaunchAtLogin(false));
        QVERIFY(log.entries.isEmpty());
    }

    // Two layers of escaping meet here. Inside the quotes a backslash goes before a quote, dollar,
    // backtick or backslash, and the entry file's own string escaping then doubles each backslash.
    // So /a"b gains two backslashes before the quote, and the single backslash in /a\b becomes
    // four. A percent sign is doubled because it would otherwise start a field code such as %U,
    // and a line break becomes one backslash and an n, which keeps the value on one line.
    void execValueEscapesEverySpecialCharacter_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << u"/usr/bin/tarnwell"_qs << u"\"/usr/bin/tarnwell\""_qs;
        QTest::newRow("space") << u"/opt/My Apps/tarnwell"_qs << u"\"/opt/My Apps/tarnwell\""_qs;
        QTest::newRow("quote") << u"/a\"b"_qs << u"\"/a\\\\\"b\""_qs;
        QTest::newRow("dollar") << u"/a$HOME"_qs << u"\"/a\\\\$HOME\""_qs;
        QTest::newRow("backtick") << u"/a`id`"_qs << u"\"/a\\\\`id\\\\`\""_qs;
        QTest::newRow("backslash") << u"/a\\b"_qs << u"\"/a\\\\\\\\b\""_qs;
        QTest::newRow("percent") << u"/a%U"_qs << u"\"/a%%U\""_qs;
        QTest::newRow("newline") << u"/a\nb"_qs << u"\"/a\\nb\""_qs;
    }

    void execValueEscapesEverySpecialCharacter() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(LaunchAtLogin::execValue(program), exec);
    }

    // A desktop launcher reads the entry back to exactly the program it names, however hostile the path,
    // and runs nothing else.
    void aLauncherStartsExactlyTheProgram() {
        if (!testing::hasDesktopLauncher())
            QSKIP("gio is not installed");
        testing::TemporaryHome home;
        // The folder name combines the characters that need escaping with others that matter to a
        // shell: blanks, semicolon, parentheses and single quotes. If a shell expanded it, the
        // touch commands could create the files whose absence is checked at the end.
        const QString folder = u"My Apps \"x\" $HOME `touch pwned` ; (touch pwned2) 'q' \\b"_qs;
        const QString program = testing::writeLaunchRecorder(home, folder + u"/tar nwell"_qs);

        RecordingSystemLog log;
        LaunchAtLogin launch(home.layout(), program, log);
        QVERIFY(launch.setLaunchAtLogin(true));

        QCOMPARE(testing::launchAndRecord(home, launch.entryPath()), (program + u"|0"_qs).toUtf8());
        QVERIFY(!QFile::exists(home.path(u"pwned"_qs)));
        QVERIFY(!QFile::exists(home.path(u"pwned2"_qs)));
    }

    void aFailedRegistrationIsLoggedOnceAndReported() {
        testing::TemporaryHome home;
        // A file where the autostart folder should be: the folder cannot be made.
        home.writeFile(u".config/autostart"_qs, "not a folder");
        InMemoryUserDefaults defaults;
        AppPreferences preferences(defaults);
        // The preference is set apart from the registration, and LaunchAtLogin is never handed the
        // preferences. The last check of this test relies on that: a failed registration leaves
        // the stored choice at true.
        preferences.setLaunchAtLogin(true);

        RecordingSystemLog log;
        LaunchAtLogin launch(home.layout(), u"/usr/bin/tarnwell"_qs, log);
        QVERIFY(!launch.setLaunchAtLogin(true));
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries.first().subsystem, u"com.tarnwell.app"_qs);
        QCOMPARE(log.entries.first().category, u"LaunchAtLogin"_qs);
        QVERIFY2(log.entries.first().message.startsWith(u"Failed to register launch-at-login item: "_qs),
                 qPrintable(log.entries.first().message));
        // The message must be longer than its fixed prefix, so some cause has to follow it.
        QVERIFY(log.entries.first().message.size() > u"Failed to register launch-at-login item: "_qs.size());
        QCOMPARE(preferences.launchAtLogin(), true);
    }

    void aFailedUnregistrationIsLoggedOnceAndReported() {
        testing::TemporaryHome home;
        RecordingSystemLog log;
        LaunchAtLogin launch(home.layout(), u"/usr/bin/tarnwell"_qs, log);
        // A non-empty folder under the entry's name cannot be removed as a file.
        home.writeFile(u".config/autostart/com.tarnwell.app.desktop/keep"_qs, "x");
        QVERIFY(!launch.setLaunchAtLogin(false));
        QCOMPARE(log.entries.size(), 1);
        QVERIFY2(log.entries.first().message.startsWith(u"Failed to unregister launch-at-login item: "_qs),
                 qPrintable(log.entries.first().message));
        QVERIFY(QFile::exists(home.path(u".config/autostart/com.tarnwell.app.desktop/keep"_qs)));

        // Registering over the folder fails the same way, without touching it.
        QVERIFY(!launch.setLaunchAtLogin(true));
        // The log still holds the unregistration failure, so the total is two and the last entry
        // belongs to this second request.
        QCOMPARE(log.entries.size(), 2);
        QVERIFY(log.entries.last().message.startsWith(u"Failed to register launch-at-login item: "_qs));
    }

    // A program without an absolute path is turned down before an entry exists, and the refusal is
    // logged like other failures.
    void aRelativeProgramIsRefused() {
        testing::TemporaryHome home;
        RecordingSystemLog log;
        LaunchAtLogin launch(home.layout(), u"tarnwell"_qs, log);
        QVERIFY(!launch.setLaunchAtLogin(true));
        QVERIFY(!QFile::exists(launch.entryPath()));
        QCOMPARE(log.entries.size(), 1);
    }

    // A line break in the message becomes a blank, so one error can't spread over two log lines.
    // The %s must come out unchanged, which shows the text is not treated as a format string.
    void systemLogEntryStaysOneLine() {
        QCOMPARE(
            LiveSystemLog::entryText(u"com.tarnwell.app"_qs, u"LaunchAtLogin"_qs, u"Failed: a\nb 100%s"_qs),
            QByteArray("com.tarnwell.app [LaunchAtLogin] Failed: a b 100%s"));
    }
};

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(LaunchAtLoginTest)
#include "tst_LaunchAtLogin.moc"
