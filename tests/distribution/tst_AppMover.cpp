#include "distribution/AppMover.h"

#include "TemporaryHome.h"
#include "platform/UserDefaults.h"
#include "telemetry/analytics/AnalyticsEvent.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/xattr.h>

using namespace tarnwell;
using namespace tarnwell::testing;
using Decision = AppMover::Decision;

Q_DECLARE_METATYPE(Decision)

namespace {

class ScriptedDialogs : public AppMover::Dialogs {
public:
    AppMover::Answer ask(const AppMover::Prompt& prompt) override {
        prompts.append(prompt);
        return answer;
    }
    void showFailure(const QString& message, const QString& informativeText) override {
        failures.append(message + u'|' + informativeText);
    }
    AppMover::Answer answer{true, false};
    QList<AppMover::Prompt> prompts;
    QStringList failures;
};

// Fails the n-th call of one step with the given error.
class FailingFileSystem : public AppMoverFileSystem {
public:
    std::error_code copyFile(const QString& from, const QString& to) override {
        if (copyError)
            return copyError;
        return AppMoverFileSystem::copyFile(from, to);
    }
    std::error_code moveItem(const QString& from, const QString& to) override {
        if (moveCalls++ == 0 && firstMoveError)
            return firstMoveError;
        return AppMoverFileSystem::moveItem(from, to);
    }
    std::error_code copyError;
    std::error_code firstMoveError;
    int moveCalls = 0;
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void label(const QString& path, const char* identifier, const char* version) {
    const QByteArray file = QFile::encodeName(path);
    if (identifier)
        QCOMPARE(::setxattr(file, "user.tarnwell.bundle-identifier", identifier, strlen(identifier), 0), 0);
    if (version)
        QCOMPARE(::setxattr(file, "user.tarnwell.version", version, strlen(version), 0), 0);
}

struct Fixture {
    TemporaryHome home;
    InMemoryUserDefaults defaults;
    ScriptedDialogs dialogs;
    FailingFileSystem fileSystem;
    QList<AnalyticsEvent> events;
    QList<QStringList> started;
    bool startSucceeds = true;
    bool quitRequested = false;
    QString source;
    QString destination;
    AppMover::Context context;

    explicit Fixture(const QString& where = QStringLiteral("Downloads/Tarnwell x86_64.AppImage")) {
        source = home.writeFile(where, "this build");
        QFile::setPermissions(source, QFile::permissions(source) | QFileDevice::ExeOwner);
        destination = home.path(QStringLiteral("Applications/") + QFileInfo(source).fileName());
        qputenv("XDG_DATA_HOME", home.path(QStringLiteral(".local/share")).toUtf8());
        context.environment = QProcessEnvironment();
        context.environment.insert(QStringLiteral("APPIMAGE"), source);
        context.homeDirectory = home.path();
        context.downloadDirectory = home.path(QStringLiteral("Downloads"));
        context.self = {QStringLiteral("com.tarnwell.app"), QStringLiteral("10")};
        context.processId = 4242;
        context.dialogs = &dialogs;
        context.fileSystem = &fileSystem;
        context.track = [this](const AnalyticsEvent& event) { events.append(event); };
        context.startProcess = [this](const QString& program, const QStringList& arguments) {
            started.append(QStringList{program} + arguments);
            return startSucceeds;
        };
        context.requestQuit = [this] { quitRequested = true; };
    }
    void offer() { AppMover::offerMoveIfNeeded(defaults, context); }
    static AnalyticsEvent event(const AnalyticsMovePromptOutcome& outcome) {
        return AnalyticsEvent::appMovePrompt(AnalyticsAppLocation::translocated, outcome);
    }
    QStringList leftovers() const {
        QStringList found =
            QDir(home.path(QStringLiteral("Applications")))
                .entryList(QStringList{QStringLiteral(".Tarnwell-move-*")}, QDir::AllEntries | QDir::Hidden);
        found += QDir(QDir::tempPath())
                     .entryList(QStringList{QStringLiteral("Tarnwell-move-*")}, QDir::AllEntries);
        return found;
    }
};

} // namespace

class tst_AppMover : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void existingCopyDecision_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("existingId");
        QTest::addColumn<QString>("existingVersion");
        QTest::addColumn<QString>("ownVersion");
        QTest::addColumn<bool>("running");
        QTest::addColumn<Decision>("decision");
        const QString id = QStringLiteral("com.tarnwell.app");
        QTest::newRow("nothing there") << false << QString() << QString() << "10" << false << Decision::none;
        QTest::newRow("no identifier") << true << QString() << "10"
                                       << "10" << false << Decision::destinationConflict;
        QTest::newRow("other app") << true << "org.other.app"
                                   << "10"
                                   << "10" << false << Decision::destinationConflict;
        QTest::newRow("own version unknown") << true << id << "10" << QString() << false << Decision::reused;
        QTest::newRow("9 there, 10 here") << true << id << "9"
                                          << "10" << false << Decision::replaced;
        QTest::newRow("10 there, 9 here") << true << id << "10"
                                          << "9" << false << Decision::reused;
        QTest::newRow("same build") << true << id << "10"
                                    << "10" << false << Decision::reused;
        QTest::newRow("older and running") << true << id << "9"
                                           << "10" << true << Decision::destinationInUse;
        QTest::newRow("unversioned copy") << true << id << QString() << "10" << false << Decision::replaced;
    }
    void existingCopyDecision() {
        QFETCH(bool, exists);
        QFETCH(QString, existingId);
        QFETCH(QString, existingVersion);
        QFETCH(QString, ownVersion);
        QFETCH(bool, running);
        QFETCH(Decision, decision);
        const auto optional = [](const QString& text) {
            return text.isNull() ? std::nullopt : std::optional(text);
        };
        std::optional<AppMover::BundleFacts> existing;
        if (exists)
            existing = AppMover::BundleFacts{optional(existingId), optional(existingVersion)};
        QCOMPARE(AppMover::existingCopyDecision({QStringLiteral("com.tarnwell.app"), optional(ownVersion)},
                                                existing, running),
                 decision);
    }

    void nothingIsOffered_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("not an AppImage") << QStringLiteral("noAppImage");
        QTest::newRow("test run") << QStringLiteral("testRun");
        QTest::newRow("developer build") << QStringLiteral("developer");
        QTest::newRow("ordinary writable place") << QStringLiteral("desktop");
        QTest::newRow("already in Applications") << QStringLiteral("applications");
        QTest::newRow("don't ask again") << QStringLiteral("dontAsk");
    }
    void nothingIsOffered() {
        QFETCH(QString, situation);
        const QString where =
            situation == QLatin1String("developer")
                ? QStringLiteral("Downloads/Build/Products/Tarnwell.AppImage")
            : situation == QLatin1String("desktop")      ? QStringLiteral("Desktop/Tarnwell.AppImage")
            : situation == QLatin1String("applications") ? QStringLiteral("Applications/Tarnwell.AppImage")
                                                         : QStringLiteral("Downloads/Tarnwell.AppImage");
        Fixture f(where);
        if (situation == QLatin1String("noAppImage"))
            f.context.environment.remove(QStringLiteral("APPIMAGE"));
        if (situation == QLatin1String("testRun"))
            f.context.environment.insert(QStringLiteral("XCTestBundlePath"), QStringLiteral("/x"));
        if (situation == QLatin1String("dontAsk"))
            f.defaults.setValue(AppMover::dontAskAgainKey(), true);
        f.offer();
        QVERIFY(f.dialogs.prompts.isEmpty());
        QVERIFY(f.events.isEmpty());
        QVERIFY(f.started.isEmpty());
    }

    void movesIntoApplications() {
        Fixture f;
        f.offer();
        QCOMPARE(f.dialogs.prompts.size(), 1);
        const AppMover::Prompt& prompt = f.dialogs.prompts[0];
        QCOMPARE(prompt.message,
                 QStringLiteral("Move Tarnwell to your Applications folder in your home folder?"));
        QCOMPARE(prompt.informativeText,
                 QStringLiteral(
                     "Tarnwell is running from the place it was downloaded to. It can\u2019t install updates "
                     "from there.\n\nMove it to your Applications folder in your home folder to keep getting "
                     "updates. Tarnwell will reopen from there."));
        QCOMPARE(prompt.firstButton, QStringLiteral("Move to Applications"));
        QCOMPARE(prompt.secondButton, QStringLiteral("Not now"));
        QCOMPARE(prompt.suppressionTitle, QStringLiteral("Don\u2019t ask again"));

        QCOMPARE(readAll(f.destination), QByteArray("this build"));
        QVERIFY(QFileInfo(f.destination).isExecutable());
        QCOMPARE(readAll(f.source), QByteArray("this build")); // the started copy stays
        const auto facts = AppMover::bundleInfo(f.destination);
        QCOMPARE(facts->identifier, QStringLiteral("com.tarnwell.app"));
        QCOMPARE(facts->version, QStringLiteral("10"));
        QVERIFY(f.leftovers().isEmpty());

        QCOMPARE(f.started.size(), 1);
        QCOMPARE(f.started[0],
                 (QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), AppMover::relaunchScript(),
                              QStringLiteral("tarnwell-relaunch"), QStringLiteral("4242"), f.destination}));
        QVERIFY(f.quitRequested);
        QCOMPARE(f.events, (QList<AnalyticsEvent>{Fixture::event(AnalyticsMovePromptOutcome::shown()),
                                                  Fixture::event(AnalyticsMovePromptOutcome::moved(
                                                      AnalyticsMoveDestination::userApplications,
                                                      AnalyticsExistingCopy::none))}));
    }

    void readOnlyMediumIsADiskImage() {
        AppMover::Probe probe;
        probe.bundlePath = QStringLiteral("/media/usb/Tarnwell.AppImage");
        probe.readOnlyVolume = true;
        QCOMPARE(AppMover::location(probe, QStringLiteral("/home/u/Downloads")),
                 AnalyticsAppLocation::diskImage);
        QVERIFY(AppMover::makePrompt(AnalyticsAppLocation::diskImage,
                                     AnalyticsMoveDestination::userApplications, Decision::none)
                    .informativeText.startsWith(
                        QStringLiteral("Tarnwell is running from its disk image. It can\u2019t install")));
        probe.readOnlyVolume = false;
        QVERIFY(!AppMover::location(probe, QStringLiteral("/home/u/Downloads")));
        probe.bundlePath = QStringLiteral("/private/var/AppTranslocation/x/Tarnwell.AppImage");
        QCOMPARE(AppMover::location(probe, QString()), AnalyticsAppLocation::translocated);
    }

    void reusesTheSameOrNewerCopy() {
        Fixture f;
        f.home.writeFile(QStringLiteral("Applications/Tarnwell x86_64.AppImage"), "newer build");
        label(f.destination, "com.tarnwell.app", "11");
        f.offer();
        QCOMPARE(f.dialogs.prompts[0].message,
                 QStringLiteral("Open Tarnwell from your Applications folder in your home folder?"));
        QCOMPARE(f.dialogs.prompts[0].firstButton, QStringLiteral("Open from Applications"));
        QVERIFY(f.dialogs.prompts[0].informativeText.endsWith(QStringLiteral(
            "A copy of Tarnwell is already in your Applications folder in your home folder. Open that "
            "copy to keep getting updates.")));
        QCOMPARE(readAll(f.destination), QByteArray("newer build"));
        QVERIFY(QFileInfo(f.destination).isExecutable());
        QCOMPARE(f.started.size(), 1);
        QCOMPARE(f.events.last(),
                 Fixture::event(AnalyticsMovePromptOutcome::moved(AnalyticsMoveDestination::userApplications,
                                                                  AnalyticsExistingCopy::reused)));
    }

    void replacesAnOlderCopy() {
        Fixture f;
        f.home.writeFile(QStringLiteral("Applications/Tarnwell x86_64.AppImage"), "old build");
        label(f.destination, "com.tarnwell.app", "9");
        f.offer();
        QCOMPARE(readAll(f.destination), QByteArray("this build"));
        const QString trashed =
            f.home.path(QStringLiteral(".local/share/Trash/files/Tarnwell x86_64.AppImage"));
        QCOMPARE(readAll(trashed), QByteArray("old build"));
        QVERIFY(f.leftovers().isEmpty());
        QCOMPARE(f.events.last(),
                 Fixture::event(AnalyticsMovePromptOutcome::moved(AnalyticsMoveDestination::userApplications,
                                                                  AnalyticsExistingCopy::replaced)));
    }

    void failedReplacementPutsTheOldCopyBack() {
        Fixture f;
        f.home.writeFile(QStringLiteral("Applications/Tarnwell x86_64.AppImage"), "old build");
        label(f.destination, "com.tarnwell.app", "9");
        f.fileSystem.firstMoveError = std::make_error_code(std::errc::no_space_on_device);
        f.offer();
        QCOMPARE(readAll(f.destination), QByteArray("old build"));
        QVERIFY(f.leftovers().isEmpty());
        QVERIFY(f.started.isEmpty());
        QVERIFY(!f.quitRequested);
        QCOMPARE(f.dialogs.failures,
                 QStringList{QStringLiteral(
                     "Tarnwell couldn\u2019t be moved|There isn\u2019t enough free space. Free up "
                     "some space, then try again.")});
        QCOMPARE(f.events.last(),
                 Fixture::event(AnalyticsMovePromptOutcome::failed(AnalyticsMoveFailure::diskFull)));
    }

    void failures_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<AnalyticsMoveFailure>("reason");
        QTest::newRow("older copy running")
            << QStringLiteral("running") << AnalyticsMoveFailure::destinationInUse;
        QTest::newRow("another app") << QStringLiteral("conflict")
                                     << AnalyticsMoveFailure::destinationConflict;
        QTest::newRow("no permission")
            << QStringLiteral("permission") << AnalyticsMoveFailure::permissionDenied;
        QTest::newRow("copy fails") << QStringLiteral("io") << AnalyticsMoveFailure::copyFailed;
        QTest::newRow("relaunch fails") << QStringLiteral("relaunch") << AnalyticsMoveFailure::relaunchFailed;
    }
    void failures() {
        QFETCH(QString, situation);
        QFETCH(AnalyticsMoveFailure, reason);
        Fixture f;
        QProcess running;
        if (situation == QLatin1String("running") || situation == QLatin1String("conflict")) {
            QDir().mkpath(QFileInfo(f.destination).absolutePath());
            QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), f.destination));
            if (situation == QLatin1String("running")) {
                label(f.destination, "com.tarnwell.app", "9");
                running.start(f.destination, {QStringLiteral("30")});
                QVERIFY(running.waitForStarted());
            }
        }
        if (situation == QLatin1String("permission"))
            f.fileSystem.copyError = std::make_error_code(std::errc::permission_denied);
        if (situation == QLatin1String("io"))
            f.fileSystem.copyError = std::make_error_code(std::errc::io_error);
        if (situation == QLatin1String("relaunch"))
            f.startSucceeds = false;
        const QByteArray before = readAll(f.destination);

        f.offer();
        running.kill();
        running.waitForFinished();
        QCOMPARE(f.dialogs.prompts[0].firstButton, QStringLiteral("Move to Applications"));
        QCOMPARE(f.dialogs.failures, QStringList{QStringLiteral("Tarnwell couldn\u2019t be moved|") +
                                                 AppMover::failureText(reason)});
        QCOMPARE(f.events.last(), Fixture::event(AnalyticsMovePromptOutcome::failed(reason)));
        QVERIFY(!f.quitRequested);
        QVERIFY(f.leftovers().isEmpty());
        if (situation == QLatin1String("relaunch"))
            QCOMPARE(readAll(f.destination), QByteArray("this build")); // the placed copy stays
        else
            QCOMPARE(readAll(f.destination), before);
    }

    void declining() {
        Fixture f;
        f.dialogs.answer = {false, true};
        f.offer();
        QCOMPARE(f.defaults.value(AppMover::dontAskAgainKey()), QVariant(true));
        QCOMPARE(f.events.last(), Fixture::event(AnalyticsMovePromptOutcome::declined(true)));
        QVERIFY(!QFile::exists(f.destination));
        f.offer(); // never asked again
        QCOMPARE(f.dialogs.prompts.size(), 1);

        Fixture g;
        g.dialogs.answer = {false, false};
        g.offer();
        QVERIFY(!g.defaults.contains(AppMover::dontAskAgainKey()));
        QCOMPARE(g.events.last(), Fixture::event(AnalyticsMovePromptOutcome::declined(false)));

        Fixture h; // the box is looked at only when declining
        h.dialogs.answer = {true, true};
        h.offer();
        QVERIFY(!h.defaults.contains(AppMover::dontAskAgainKey()));
    }

    // The relaunch script waits for the old process, then runs the new copy; the path is an argument
    // of its own, so quotes, spaces and command substitutions in it are never run.
    void relaunchScriptKeepsThePathApart() {
        TemporaryHome home;
        const QString marker = home.path(QStringLiteral("ran"));
        const QString program =
            home.writeFile(QStringLiteral("odd \"$(touch injected)\" 'dir'/Tarnwell; x.AppImage"),
                           "#!/bin/sh\necho ok > \"$TARNWELL_MARKER\"\n");
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        QProcess exited;
        exited.start(QStringLiteral("/bin/true"));
        QVERIFY(exited.waitForFinished());
        const qint64 gonePid = exited.processId() ? exited.processId() : 999999;

        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARNWELL_MARKER"), marker);
        shell.setProcessEnvironment(environment);
        shell.setWorkingDirectory(home.path());
        const bool started =
            AppMover::relaunch(program, gonePid, [&](const QString& sh, const QStringList& arguments) {
                shell.start(sh, arguments);
                return shell.waitForStarted();
            });
        QVERIFY(started);
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(readAll(marker), QByteArray("ok\n"));
        QVERIFY(!QFile::exists(home.path(QStringLiteral("injected"))));
    }

    void isTargetRunningSeesOtherProcesses() {
        TemporaryHome home;
        const QString copy = home.path(QStringLiteral("sleeper"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), copy));
        QVERIFY(!AppMover::isTargetRunning(copy, QCoreApplication::applicationPid()));
        QProcess process;
        process.start(copy, {QStringLiteral("30")});
        QVERIFY(process.waitForStarted());
        QVERIFY(AppMover::isTargetRunning(copy, QCoreApplication::applicationPid()));
        QVERIFY(!AppMover::isTargetRunning(copy, process.processId())); // its own process does not count
        process.kill();
        process.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(tst_AppMover)
#include "tst_AppMover.moc"
