#include "distribution/AppMover.h"

#include "distribution/VersionComparison.h"
#include "distribution/linux/InstalledCopy.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "telemetry/BundleInfo.h"
#include "telemetry/analytics/AnalyticsEvent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace tarnwell {

namespace fs = std::filesystem;

namespace {

const QString rightQuote = QStringLiteral("\u2019");

fs::path nativePath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

bool exists(const QString& path) {
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

// -- live file system --

std::error_code AppMoverFileSystem::createDirectories(const QString& path) {
    std::error_code error;
    fs::create_directories(nativePath(path), error);
    return error;
}

QString AppMoverFileSystem::makePrivateDirectory(const QString& prefix) {
    QByteArray pattern = QFile::encodeName(prefix) + "XXXXXX";
    // mkdtemp makes the folder with mode 0700.
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

std::error_code AppMoverFileSystem::copyFile(const QString& from, const QString& to) {
    std::error_code error;
    fs::copy_file(nativePath(from), nativePath(to), fs::copy_options::none, error);
    return error;
}

std::optional<QString> AppMoverFileSystem::moveToTrash(const QString& path, std::error_code& error) {
    QString trashed;
    if (!QFile::moveToTrash(path, &trashed)) {
        error = std::make_error_code(std::errc::io_error);
        return std::nullopt;
    }
    error.clear();
    return trashed;
}

std::error_code AppMoverFileSystem::moveItem(const QString& from, const QString& to) {
    std::error_code error;
    fs::rename(nativePath(from), nativePath(to), error);
    return error;
}

void AppMoverFileSystem::removeAll(const QString& path) {
    std::error_code ignored;
    fs::remove_all(nativePath(path), ignored);
}

// -- probing --

std::optional<QString> AppMover::bundlePath(const QProcessEnvironment& environment) {
    const QString path = environment.value(QStringLiteral("APPIMAGE"));
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo(path).isFile())
        return std::nullopt;
    return paths::standardized(path);
}

QString AppMover::launchPath(const QProcessEnvironment& environment, const QString& executable) {
    return bundlePath(environment).value_or(executable);
}

AppMover::Probe AppMover::probeLocation(const QString& bundlePath, const QProcessEnvironment& environment) {
    Probe probe;
    probe.bundlePath = bundlePath;
    struct statvfs volume;
    if (::statvfs(QFile::encodeName(bundlePath).constData(), &volume) == 0)
        probe.readOnlyVolume = (volume.f_flag & ST_RDONLY) != 0;
    // Linux runs a download where it lies; there is no system answer to ask for.
    probe.translocated = std::nullopt;
    probe.isTestRun = environment.contains(QStringLiteral("XCTestConfigurationFilePath")) ||
                      environment.contains(QStringLiteral("XCTestBundlePath"));
    return probe;
}

bool AppMover::isDeveloperBuild(const QString& path) {
    return path.contains(QLatin1String("/DerivedData/")) || path.contains(QLatin1String("/Build/Products/"));
}

std::optional<AnalyticsAppLocation> AppMover::location(const Probe& probe, const QString& downloadDirectory) {
    const bool inDownloads =
        !downloadDirectory.isEmpty() && paths::isStrictlyInside(probe.bundlePath, downloadDirectory);
    if (probe.translocated.value_or(false) ||
        probe.bundlePath.contains(QLatin1String("/AppTranslocation/")) || inDownloads)
        return AnalyticsAppLocation::translocated;
    if (probe.readOnlyVolume)
        return AnalyticsAppLocation::diskImage;
    return std::nullopt;
}

AppMover::Target AppMover::target(const QString& homeDirectory) {
    return {paths::standardized(homeDirectory + QStringLiteral("/Applications")),
            AnalyticsMoveDestination::userApplications};
}

std::optional<AppMover::BundleFacts> AppMover::bundleInfo(const QString& path) {
    if (!exists(path))
        return std::nullopt;
    return BundleFacts{installedcopy::attribute(path, identifierAttribute()),
                       installedcopy::attribute(path, versionAttribute())};
}

bool AppMover::isTargetRunning(const QString& destination, qint64 ownProcessId, const QString& procRoot) {
    return installedcopy::isRunning(destination, ownProcessId, procRoot);
}

AppMover::Decision AppMover::existingCopyDecision(const BundleFacts& self,
                                                  const std::optional<BundleFacts>& existing,
                                                  bool destinationRunning) {
    if (!existing)
        return Decision::none;
    if (!self.identifier || !existing->identifier || *self.identifier != *existing->identifier)
        return Decision::destinationConflict;
    if (!self.version || self.version->isEmpty())
        return Decision::reused;
    if (!existing->version || existing->version->isEmpty() ||
        compareVersions(*existing->version, *self.version) < 0)
        return destinationRunning ? Decision::destinationInUse : Decision::replaced;
    return Decision::reused;
}

// -- texts --

AppMover::Prompt AppMover::makePrompt(AnalyticsAppLocation location, AnalyticsMoveDestination kind,
                                      Decision decision) {
    const QString sentence =
        location == AnalyticsAppLocation::translocated
            ? QStringLiteral("Tarnwell is running from the place it was downloaded to. It can") + rightQuote +
                  QStringLiteral("t install updates from there.")
            : QStringLiteral("Tarnwell is running from its disk image. It can") + rightQuote +
                  QStringLiteral("t install updates from there.");
    const QString folder = kind == AnalyticsMoveDestination::applications
                               ? QStringLiteral("Applications folder")
                               : QStringLiteral("Applications folder in your home folder");
    Prompt prompt;
    if (decision == Decision::reused) {
        prompt.message = QStringLiteral("Open Tarnwell from your ") + folder + u'?';
        prompt.informativeText = sentence + QStringLiteral("\n\nA copy of Tarnwell is already in your ") +
                                 folder + QStringLiteral(". Open that copy to keep getting updates.");
        prompt.firstButton = QStringLiteral("Open from Applications");
    } else {
        prompt.message = QStringLiteral("Move Tarnwell to your ") + folder + u'?';
        prompt.informativeText = sentence + QStringLiteral("\n\nMove it to your ") + folder +
                                 QStringLiteral(" to keep getting updates. Tarnwell will reopen from there.");
        prompt.firstButton = QStringLiteral("Move to Applications");
    }
    prompt.secondButton = QStringLiteral("Not now");
    prompt.suppressionTitle = QStringLiteral("Don") + rightQuote + QStringLiteral("t ask again");
    return prompt;
}

QString AppMover::failureText(AnalyticsMoveFailure reason) {
    switch (reason) {
    case AnalyticsMoveFailure::permissionDenied:
        return QStringLiteral("You don") + rightQuote +
               QStringLiteral(
                   "t have permission to change the Applications folder. Drag Tarnwell to Applications "
                   "in your file manager instead.");
    case AnalyticsMoveFailure::diskFull:
        return QStringLiteral("There isn") + rightQuote +
               QStringLiteral("t enough free space. Free up some space, then try again.");
    case AnalyticsMoveFailure::destinationInUse:
        return QStringLiteral(
            "An older copy of Tarnwell is open from Applications. Quit it, then open this copy "
            "again.");
    case AnalyticsMoveFailure::destinationConflict:
        return QStringLiteral("Another app with the same name is already in Applications. Drag Tarnwell to "
                              "Applications in your file manager instead.");
    case AnalyticsMoveFailure::copyFailed:
        return QStringLiteral("Drag Tarnwell to Applications in your file manager instead.");
    case AnalyticsMoveFailure::relaunchFailed:
        return QStringLiteral("Tarnwell was copied to Applications but couldn") + rightQuote +
               QStringLiteral("t reopen. Quit this copy and open Tarnwell from Applications.");
    }
    return {};
}

AnalyticsMoveFailure AppMover::failureReason(const std::error_code& error) {
    const std::error_condition condition = error.default_error_condition();
    if (condition == std::errc::permission_denied || condition == std::errc::operation_not_permitted ||
        condition == std::errc::read_only_file_system)
        return AnalyticsMoveFailure::permissionDenied;
    if (condition == std::errc::no_space_on_device || error.value() == EDQUOT)
        return AnalyticsMoveFailure::diskFull;
    return AnalyticsMoveFailure::copyFailed;
}

// -- the move --

void AppMover::removeQuarantine(const QString& path) {
    QFile file(path);
    file.setPermissions(file.permissions() | QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

std::optional<AnalyticsMoveFailure> AppMover::performMove(const QString& source, const QString& destination,
                                                          const QString& targetDirectory, Decision decision,
                                                          const BundleFacts& self,
                                                          AppMoverFileSystem& fileSystem) {
    switch (decision) {
    case Decision::destinationInUse:
        return AnalyticsMoveFailure::destinationInUse;
    case Decision::destinationConflict:
        return AnalyticsMoveFailure::destinationConflict;
    case Decision::reused:
        removeQuarantine(destination);
        return std::nullopt;
    case Decision::none:
    case Decision::replaced:
        break;
    }

    if (const std::error_code error = fileSystem.createDirectories(targetDirectory))
        return failureReason(error);
    // Staged beside the destination so the last step is a rename; private while it is there.
    QString staging = fileSystem.makePrivateDirectory(targetDirectory + QStringLiteral("/.Tarnwell-move-"));
    if (staging.isEmpty())
        staging = fileSystem.makePrivateDirectory(QDir::tempPath() + QStringLiteral("/Tarnwell-move-"));
    if (staging.isEmpty())
        return AnalyticsMoveFailure::copyFailed;

    const QString staged = staging + u'/' + QFileInfo(destination).fileName();
    if (const std::error_code error = fileSystem.copyFile(source, staged)) {
        fileSystem.removeAll(staging);
        return failureReason(error);
    }
    removeQuarantine(staged);
    if (self.identifier)
        installedcopy::setAttribute(staged, identifierAttribute(), *self.identifier);
    if (self.version)
        installedcopy::setAttribute(staged, versionAttribute(), *self.version);

    std::optional<QString> trashed;
    if (decision == Decision::replaced) {
        std::error_code error;
        trashed = fileSystem.moveToTrash(destination, error);
        if (!trashed) {
            fileSystem.removeAll(staging);
            return failureReason(error);
        }
    }
    if (const std::error_code error = fileSystem.moveItem(staged, destination)) {
        // Put the old copy back rather than leave the user with none.
        if (trashed && !exists(destination))
            fileSystem.moveItem(*trashed, destination);
        fileSystem.removeAll(staging);
        return failureReason(error);
    }
    fileSystem.removeAll(staging);
    return std::nullopt;
}

QString AppMover::relaunchScript() {
    return QStringLiteral("i=0\n"
                          "while /bin/kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt 300 ]; do /bin/sleep 0.1; "
                          "i=$((i+1)); done\n"
                          "exec \"$2\"\n");
}

bool AppMover::relaunch(const QString& destination, qint64 processId, const ProcessStarter& startProcess) {
    // The path travels as its own argument ($2); it is never part of the script's text.
    return startProcess && startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), relaunchScript(),
                                                                    QStringLiteral("tarnwell-relaunch"),
                                                                    QString::number(processId), destination});
}

// -- the offer --

AppMover::Context AppMover::liveContext(Dialogs& dialogs, std::function<void(const AnalyticsEvent&)> track) {
    static AppMoverFileSystem liveFileSystem;
    Context context;
    context.environment = QProcessEnvironment::systemEnvironment();
    context.homeDirectory = QDir::homePath();
    context.downloadDirectory = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    context.self = {applicationIdentifier(), BundleInfo::fromBuild().buildNumber};
    context.processId = QCoreApplication::applicationPid();
    context.dialogs = &dialogs;
    context.fileSystem = &liveFileSystem;
    context.track = std::move(track);
    context.startProcess = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    context.requestQuit = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    return context;
}

void AppMover::offerMoveIfNeeded(UserDefaults& defaults, const Context& context) {
    const std::optional<QString> path = bundlePath(context.environment);
    if (!path)
        return;
    const Probe probe = probeLocation(*path, context.environment);
    if (probe.isTestRun || isDeveloperBuild(*path))
        return;
    const std::optional<AnalyticsAppLocation> where = location(probe, context.downloadDirectory);
    if (!where)
        return;
    if (defaults.value(dontAskAgainKey()).toBool())
        return;
    if (!context.dialogs || !context.fileSystem)
        return;

    const auto track = [&context](const AnalyticsEvent& event) {
        if (context.track)
            context.track(event);
    };
    const Target into = target(context.homeDirectory);
    const QString destination = into.directory + u'/' + QFileInfo(*path).fileName();
    const std::optional<BundleFacts> existing = bundleInfo(destination);
    const bool running = existing && isTargetRunning(destination, context.processId, context.procRoot);
    const Decision decision = existingCopyDecision(context.self, existing, running);
    track(AnalyticsEvent::appMovePrompt(*where, AnalyticsMovePromptOutcome::shown()));

    const Answer answer = context.dialogs->ask(makePrompt(*where, into.kind, decision));
    if (!answer.firstButton) {
        if (answer.suppress)
            defaults.setValue(dontAskAgainKey(), true);
        track(AnalyticsEvent::appMovePrompt(*where, AnalyticsMovePromptOutcome::declined(answer.suppress)));
        return;
    }

    const auto fail = [&](AnalyticsMoveFailure reason) {
        track(AnalyticsEvent::appMovePrompt(*where, AnalyticsMovePromptOutcome::failed(reason)));
        context.dialogs->showFailure(QStringLiteral("Tarnwell couldn") + rightQuote +
                                         QStringLiteral("t be moved"),
                                     failureText(reason));
    };
    if (const std::optional<AnalyticsMoveFailure> failure =
            performMove(*path, destination, into.directory, decision, context.self, *context.fileSystem)) {
        fail(*failure);
        return;
    }
    if (!relaunch(destination, context.processId, context.startProcess)) {
        fail(AnalyticsMoveFailure::relaunchFailed);
        return;
    }
    const AnalyticsExistingCopy copy = decision == Decision::reused     ? AnalyticsExistingCopy::reused
                                       : decision == Decision::replaced ? AnalyticsExistingCopy::replaced
                                                                        : AnalyticsExistingCopy::none;
    track(AnalyticsEvent::appMovePrompt(*where, AnalyticsMovePromptOutcome::moved(into.kind, copy)));
    if (context.requestQuit)
        context.requestQuit();
}

} // namespace tarnwell
