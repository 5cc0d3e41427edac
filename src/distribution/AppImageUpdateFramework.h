#pragma once

#include "distribution/UpdateFramework.h"
#include "distribution/UpdaterController.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarnwell {

class Clock;
class UserDefaults;

// The program's own update framework. It reads a signed appcast over https, picks the newest release
// above the running build (never an older or equal one), downloads its archive over https, verifies the
// archive's Ed25519 signature with the build's public key before anything is written next to the
// program, and installs by replacing the AppImage file the program runs from; the archive is the new
// AppImage itself. Outside an AppImage there is nothing it can replace, so it stops after announcing
// the update. A prepared update is installed when the program quits, or at once with a relaunch when
// the user asks.
//
// Lives on the main thread; the network is asynchronous, and delegate calls are made from there.
class AppImageUpdateFramework : public QObject, public UpdateFramework {
    Q_OBJECT
public:
    struct Settings {
        QUrl feedUrl;
        QString publicKey;
        // The running build's version, compared with the feed's versions.
        QString currentVersion;
        // The AppImage file to replace ($APPIMAGE); empty when the program runs from anywhere else.
        QString installPath;
        // Certificates trusted beyond the system's, for a test server.
        QList<QSslCertificate> extraCaCertificates;
        std::chrono::milliseconds transferTimeout{30000};
        qint64 maxFeedBytes = 1 << 20;
        qint64 maxArchiveBytes = qint64(1) << 30;
    };
    // Starts a newly installed copy once this process is on its way out.
    using Relauncher = std::function<void(const QString& installedPath)>;

    // The last check time is kept under lastCheckKey() so the schedule survives restarts.
    AppImageUpdateFramework(Settings settings, UpdateFrameworkDelegate& delegate, UserDefaults& defaults,
                            const Clock& clock, Relauncher relaunch, QObject* parent = nullptr);
    ~AppImageUpdateFramework() override;

    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyChecksForUpdates() const override { return automaticChecks_; }
    void setUpdateCheckInterval(qint64 seconds) override;
    qint64 updateCheckInterval() const override { return intervalSeconds_; }
    void setAutomaticallyDownloadsUpdates(bool on) override { automaticDownloads_ = on; }
    bool automaticallyDownloadsUpdates() const override { return automaticDownloads_; }
    void checkForUpdates() override;

    // Runs a scheduled (not user-initiated) check now.
    void checkInBackground();
    // Replaces the AppImage with the prepared update; returns whether it did. Runs by itself when the
    // application is about to quit.
    bool installPreparedUpdate();
    bool hasPreparedUpdate() const { return prepared_.has_value(); }
    bool isBusy() const { return busy_; }

    // The factory the application hands the updater controller: the running build's version, the
    // AppImage it runs from (when it does) and the live relaunch.
    static UpdaterController::FrameworkFactory liveFactory(UserDefaults& defaults, const Clock& clock,
                                                           const BundleInfo& bundle);

    static QString lastCheckKey() { return QStringLiteral("updater.lastCheckDate"); }
    // The live relaunch: starts the new AppImage as its own process, the path a separate argument.
    static void relaunchDetached(const QString& installedPath);

private:
    struct Prepared {
        UpdateItem item;
        QString stagedPath;
    };
    struct Fetched {
        QByteArray body;
        std::optional<UpdateError> error;
    };

    void startCheck(bool userInitiated);
    void fetch(const QUrl& url, qint64 maxBytes, std::function<void(Fetched)> done);
    void handleFeed(Fetched fetched, bool userInitiated);
    void handleArchive(const UpdateItem& item, Fetched fetched);
    void abort(const UpdateError& error);
    void reschedule();
    void discardPrepared();

    Settings settings_;
    UpdateFrameworkDelegate& delegate_;
    UserDefaults& defaults_;
    const Clock& clock_;
    Relauncher relaunch_;
    QNetworkAccessManager* network_;
    QTimer timer_;
    bool automaticChecks_ = true;
    qint64 intervalSeconds_ = 86400;
    bool automaticDownloads_ = false;
    bool busy_ = false;
    std::optional<Prepared> prepared_;
};

} // namespace tarnwell
