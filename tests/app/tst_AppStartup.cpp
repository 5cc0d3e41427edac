// The real program, started on a throw-away home the way the desktop starts it: what must hold from its
// very first moment.

#include "TemporaryHome.h"
#include "platform/linux/StoreFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QtTest>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// The program with its own home, runtime folder and an offscreen display.
struct Program {
    TemporaryHome home;
    QTemporaryDir runtime;
    QProcess process;

    void start() {
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.layout().configDirectory());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.layout().applicationSupportDirectory());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.layout().cachesDirectory());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process.start(QStringLiteral(TARNWELL_PROGRAM), {});
    }

    // Waits, polling often, until `path` exists; false when the program ended or the wait ran out.
    bool waitForFile(const QString& path, const QByteArray& containing = {}) {
        const QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            if (QFileInfo::exists(path)) {
                if (containing.isEmpty())
                    return true;
                QFile file(path);
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains(containing))
                    return true;
            }
            QThread::usleep(500);
        }
        return false;
    }

    // Ends it as the session does at logout; true when it then left as "Quit" does.
    bool terminate() {
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(60'000)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

} // namespace

class AppStartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Logout right after login: SIGTERM while the program is still starting (it has just claimed its
    // one instance) ends it as "Quit" does, not by the default action.
    void aSigtermWhileStartingEndsItAsQuitDoes() {
        Program program;
        program.start();
        QVERIFY(program.waitForFile(program.runtime.filePath(QStringLiteral("tarnwell/instance.lock"))));
        QVERIFY2(program.terminate(), qPrintable(QStringLiteral("exit status %1, code %2")
                                                     .arg(program.process.exitStatus())
                                                     .arg(program.process.exitCode())));
    }

    // Saves that a kill interrupted left their temporary files beside the stores; the next start removes
    // those older than a minute and nothing else: not a younger one (a save may be under way), and no file
    // of the user's that merely looks like one, whatever its mode, nor a link.
    void temporaryFilesOfInterruptedSavesGoAtStart() {
        Program program;
        const QString config = program.home.makeFolder(QStringLiteral(".config/Tarnwell"));
        const QString values = program.home.makeFolder(QStringLiteral(".config/Tarnwell/defaults.values"));
        const QString support = program.home.makeFolder(QStringLiteral(".local/share/Tarnwell"));
        const QString diagnostics = program.home.makeFolder(QStringLiteral(".local/share/Tarnwell/Diagnostics"));
        const QString reports = program.home.makeFolder(QStringLiteral(".local/share/Tarnwell/CrashReports"));
        const QString preferences = config + QStringLiteral("/defaults.json");
        const QString lastUsed = support + QStringLiteral("/last-used.json");
        const QString marker = diagnostics + QStringLiteral("/last-crash.json");
        // Every file planted here is two minutes old unless said otherwise, so only its name and kind decide.
        const auto age = [](const QString& path, qint64 seconds) {
            const timespec modified{::time(nullptr) - seconds, 0};
            const timespec times[2]{modified, modified};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
        };
        const auto plant = [&](const QString& path, mode_t mode) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("{\"half\":");
            file.close();
            ::chmod(QFile::encodeName(path).constData(), mode);
            age(path, 120);
            return path;
        };
        // What an interrupted save of the store at `store` leaves: its writer's own temporary file.
        const auto interruptedSave = [&](const QString& store, qint64 seconds) {
            QByteArray temporary;
            const int descriptor = storefiles::createTemporaryFileFor(store, temporary);
            if (descriptor >= 0) {
                storefiles::writeAll(descriptor, "{\"half\":");
                ::close(descriptor);
            }
            const QString path = QFile::decodeName(temporary);
            age(path, seconds);
            return path;
        };
        const QString crashing = QFile::decodeName(storefiles::temporaryPathFor(marker, storefiles::crashTemporaryTail));
        const QStringList stale{
            interruptedSave(preferences, 120),
            interruptedSave(values + QStringLiteral("/memoryHistory.value"), 120),
            interruptedSave(lastUsed, 120),
            interruptedSave(marker, 120),
            interruptedSave(reports + QStringLiteral("/pending-crash.json"), 120),
            plant(crashing, 0600),
        };
        const QString linkTarget = plant(program.home.path(QStringLiteral("notes.txt")), 0644);
        const auto link = [&](const QString& path) {
            QFile::link(linkTarget, path);
            age(path, 120);
            return path;
        };
        const QStringList kept{
            interruptedSave(preferences, 10),
            interruptedSave(lastUsed, 10),
            plant(preferences + QStringLiteral(".backup"), 0600),
            plant(preferences + QStringLiteral(".Notes1"), 0600),
            plant(preferences + QStringLiteral(".keep12"), 0644),
            plant(lastUsed + QStringLiteral(".backup"), 0644),
            plant(lastUsed + QStringLiteral(".Notes1"), 0644),
            plant(marker + QStringLiteral(".keep12"), 0600),
            plant(values + QStringLiteral("/memoryHistory.value.backup"), 0600),
            // The names earlier versions gave their temporary files: a user's file may have them too.
            plant(preferences + QStringLiteral(".a1B2c3"), 0600),
            plant(marker + QStringLiteral(".crashing"), 0600),
            plant(preferences + QStringLiteral(".corrupt-1700000000"), 0600),
            plant(config + QStringLiteral("/notes.json.a1B2c3"), 0600),
            plant(config + QStringLiteral("/.defaults.json.tarnwell-save-toolong"), 0600),
            link(preferences + QStringLiteral(".keep12-link")),
            link(QFile::decodeName(storefiles::temporaryPathFor(preferences, "L1nk00"))),
            linkTarget,
        };
        program.start();
        QVERIFY(program.waitForFile(diagnostics + QStringLiteral("/tarnwell.log"), "clean-launch"));
        QVERIFY(program.terminate());
        for (const QString& path : stale)
            QVERIFY2(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink(), qPrintable(path));
        for (const QString& path : kept)
            QVERIFY2(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), qPrintable(path));
    }
};

QTEST_GUILESS_MAIN(AppStartupTest)
#include "tst_AppStartup.moc"
