#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <system_error>

namespace tarnwell {

class UserDefaults;
class AnalyticsEvent;
enum class AnalyticsAppLocation;
enum class AnalyticsMoveDestination;
enum class AnalyticsExistingCopy;
enum class AnalyticsMoveFailure;

// The file-system steps of a move, behind an interface so a test can make one of them fail.
class AppMoverFileSystem {
public:
    virtual ~AppMoverFileSystem() = default;
    virtual std::error_code createDirectories(const QString& path);
    // A new folder only this user can enter, named from `prefix` plus random characters; empty on failure.
    virtual QString makePrivateDirectory(const QString& prefix);
    virtual std::error_code copyFile(const QString& from, const QString& to);
    // Moves the item to the user's Trash; the place it got there, or nothing on failure.
    virtual std::optional<QString> moveToTrash(const QString& path, std::error_code& error);
    virtual std::error_code moveItem(const QString& from, const QString& to);
    virtual void removeAll(const QString& path);
};

// Moves a downloaded AppImage into the Applications folder of the user's home. When Tarnwell runs from
// an AppImage (the APPIMAGE variable) on a read-only medium or from the download folder, it offers once
// per launch to copy itself to ~/Applications (replacing an older copy of itself, or opening a copy
// that is already there), then starts the copy once this process has ended and quits. Outside an
// AppImage there is nothing to move and the check ends quietly; it never runs under a test runner or
// from a developer's build folder, and the user can ask never to be asked again.
//
// An AppImage carries no readable identity of its own, so each copy the mover places is labelled with
// two user extended attributes: the application identifier and the build version.
class AppMover {
public:
    enum class Decision { none, replaced, reused, destinationInUse, destinationConflict };

    struct Probe {
        QString bundlePath;
        bool readOnlyVolume = false;
        // Whether the system runs this copy from a temporary place; unknown when it cannot tell.
        std::optional<bool> translocated;
        bool isTestRun = false;
    };
    struct BundleFacts {
        std::optional<QString> identifier;
        std::optional<QString> version;
    };
    struct Target {
        QString directory;
        AnalyticsMoveDestination kind;
    };
    struct Prompt {
        QString message;
        QString informativeText;
        QString firstButton;
        QString secondButton;
        QString suppressionTitle;
    };
    struct Answer {
        bool firstButton = false;
        bool suppress = false;
    };
    // The modal alerts, shown by the application's widgets.
    class Dialogs {
    public:
        virtual ~Dialogs() = default;
        virtual Answer ask(const Prompt& prompt) = 0;
        virtual void showFailure(const QString& message, const QString& informativeText) = 0;
    };
    // Starts a program without waiting for it; whether it started.
    using ProcessStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

    struct Context {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString homeDirectory;
        QString downloadDirectory;
        BundleFacts self;
        qint64 processId = 0;
        QString procRoot = QStringLiteral("/proc");
        Dialogs* dialogs = nullptr;
        AppMoverFileSystem* fileSystem = nullptr;
        std::function<void(const AnalyticsEvent&)> track;
        ProcessStarter startProcess;
        std::function<void()> requestQuit;
    };

    // The live context: this process, the user's folders, the live file system, a detached start and a
    // queued quit; the dialogs come from the application's widgets.
    static Context liveContext(Dialogs& dialogs, std::function<void(const AnalyticsEvent&)> track);

    static QString dontAskAgainKey() { return QStringLiteral("appMover.dontAskAgain"); }
    static QString identifierAttribute() { return QStringLiteral("user.tarnwell.bundle-identifier"); }
    static QString versionAttribute() { return QStringLiteral("user.tarnwell.version"); }
    static QString applicationIdentifier() { return QStringLiteral("com.tarnwell.app"); }

    // The whole offer; never fails towards the caller.
    static void offerMoveIfNeeded(UserDefaults& defaults, const Context& context);

    // The running AppImage file, or nothing when Tarnwell does not run from one.
    static std::optional<QString> bundlePath(const QProcessEnvironment& environment);
    // The file that starts Tarnwell again later (at login): the AppImage when it runs from one, whose
    // `executable` lies in a mount that is gone once it quits; else `executable` itself.
    static QString launchPath(const QProcessEnvironment& environment, const QString& executable);
    static Probe probeLocation(const QString& bundlePath, const QProcessEnvironment& environment);
    static bool isDeveloperBuild(const QString& path);
    // Where the offer is made from, or nothing for an ordinary writable place.
    static std::optional<AnalyticsAppLocation> location(const Probe& probe, const QString& downloadDirectory);
    static Target target(const QString& homeDirectory);
    // The facts of the item at `path`, or nothing when nothing is there.
    static std::optional<BundleFacts> bundleInfo(const QString& path);
    static bool isTargetRunning(const QString& destination, qint64 ownProcessId,
                                const QString& procRoot = QStringLiteral("/proc"));
    static Decision existingCopyDecision(const BundleFacts& self, const std::optional<BundleFacts>& existing,
                                         bool destinationRunning);
    static Prompt makePrompt(AnalyticsAppLocation location, AnalyticsMoveDestination kind, Decision decision);
    // Nothing on success, else why it failed.
    static std::optional<AnalyticsMoveFailure> performMove(const QString& source, const QString& destination,
                                                           const QString& targetDirectory, Decision decision,
                                                           const BundleFacts& self,
                                                           AppMoverFileSystem& fileSystem);
    // The AppImage counterpart of clearing a download quarantine: the copy must be executable.
    static void removeQuarantine(const QString& path);
    static bool relaunch(const QString& destination, qint64 processId, const ProcessStarter& startProcess);
    static QString relaunchScript();
    static AnalyticsMoveFailure failureReason(const std::error_code& error);
    static QString failureText(AnalyticsMoveFailure reason);
};

} // namespace tarnwell
