// The real program, started on a throw-away home the way the desktop starts it: what must hold from its
// very first moment.

#include "TemporaryHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// The program with its own home, runtime folder and an offscreen display.
struct Program {
    TemporaryHome home{TemporaryHome::Style::Xdg};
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
    // them, and only them.
    void temporaryFilesOfInterruptedSavesGoAtStart() {
        Program program;
        const QString config = program.home.makeFolder(QStringLiteral(".config/Tarnwell"));
        const QString support = program.home.makeFolder(QStringLiteral(".local/share/Tarnwell"));
        const QString diagnostics = program.home.makeFolder(QStringLiteral(".local/share/Tarnwell/Diagnostics"));
        const auto plant = [](const QString& path, mode_t mode) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("{\"half\":");
            file.close();
            ::chmod(QFile::encodeName(path).constData(), mode);
            return path;
        };
        const QStringList stale{
            plant(config + QStringLiteral("/defaults.json.a1B2c3"), 0600),
            plant(config + QStringLiteral("/defaults.json.ZZZZZZ"), 0600),
            plant(support + QStringLiteral("/last-used.json.x9y8z7"), 0600),
            plant(diagnostics + QStringLiteral("/last-crash.json.Qw3rty"), 0600),
            plant(diagnostics + QStringLiteral("/last-crash.json.crashing"), 0600),
        };
        const QStringList kept{
            plant(config + QStringLiteral("/defaults.json.corrupt-1700000000"), 0600),
            plant(config + QStringLiteral("/defaults.json.backup"), 0644),
            plant(config + QStringLiteral("/defaults.json.toolong1"), 0600),
            plant(config + QStringLiteral("/notes.json.a1B2c3"), 0600),
        };
        program.start();
        QVERIFY(program.waitForFile(diagnostics + QStringLiteral("/tarnwell.log"), "clean-launch"));
        QVERIFY(program.terminate());
        for (const QString& path : stale)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        for (const QString& path : kept)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }
};

QTEST_GUILESS_MAIN(AppStartupTest)
#include "tst_AppStartup.moc"
