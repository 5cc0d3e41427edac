#include "distribution/AppImageUpdateFramework.h"

#include "distribution/AppMover.h"
#include "distribution/Appcast.h"
#include "distribution/UpdateSignature.h"
#include "distribution/VersionComparison.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "telemetry/BundleInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryFile>

#include <cstdio>
#include <limits>

namespace tarnwell {

namespace {

UpdateError frameworkError(int code, const QString& description) {
    return {UpdateError::frameworkDomain(), code, description};
}

} // namespace

AppImageUpdateFramework::AppImageUpdateFramework(Settings settings, UpdateFrameworkDelegate& delegate,
                                                 UserDefaults& defaults, const Clock& clock,
                                                 Relauncher relaunch, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), delegate_(delegate), defaults_(defaults),
      clock_(clock), relaunch_(std::move(relaunch)), network_(new QNetworkAccessManager(this)) {
    network_->setProxy(QNetworkProxy::NoProxy);
    network_->setCookieJar(nullptr);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AppImageUpdateFramework::checkInBackground);
    // A prepared update replaces the program on its way out, so the next start runs the new version.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { installPreparedUpdate(); });
}

AppImageUpdateFramework::~AppImageUpdateFramework() {
    // An update that was never installed must not leave its staged file beside the program.
    discardPrepared();
}

void AppImageUpdateFramework::setAutomaticallyChecksForUpdates(bool on) {
    automaticChecks_ = on;
    reschedule();
}

void AppImageUpdateFramework::setUpdateCheckInterval(qint64 seconds) {
    intervalSeconds_ = std::max<qint64>(seconds, 3600);
    reschedule();
}

void AppImageUpdateFramework::reschedule() {
    timer_.stop();
    if (!automaticChecks_)
        return;
    const QDateTime now = clock_.now();
    const std::optional<QDateTime> last = defaults_.dateValue(lastCheckKey());
    qint64 delayMs = 0;
    if (last && *last <= now)
        delayMs = std::max<qint64>(0, now.msecsTo(last->addSecs(intervalSeconds_)));
    timer_.start(int(std::min<qint64>(delayMs, std::numeric_limits<int>::max())));
}

void AppImageUpdateFramework::checkForUpdates() {
    if (prepared_ && !busy_) {
        const QString installed = settings_.installPath;
        if (installPreparedUpdate() && relaunch_)
            relaunch_(installed);
        return;
    }
    startCheck(true);
}

void AppImageUpdateFramework::checkInBackground() {
    startCheck(false);
}

void AppImageUpdateFramework::startCheck(bool userInitiated) {
    if (busy_)
        return;
    busy_ = true;
    defaults_.setValue(lastCheckKey(), clock_.now());
    fetch(settings_.feedUrl, settings_.maxFeedBytes,
          [this, userInitiated](Fetched fetched) { handleFeed(std::move(fetched), userInitiated); });
}

void AppImageUpdateFramework::fetch(const QUrl& url, qint64 maxBytes, std::function<void(Fetched)> done) {
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
        done({{},
              UpdateError{UpdateError::urlLoadingDomain(), UpdateError::otherNetworkFailure,
                          QStringLiteral("Updates are only fetched over https.")}});
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(int(settings_.transferTimeout.count()));
    if (!settings_.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(settings_.extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = network_->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, maxBytes, tooLarge](qint64 received, qint64 total) {
                if (received > maxBytes || total > maxBytes) {
                    *tooLarge = true;
                    reply->abort();
                }
            });
    connect(reply, &QNetworkReply::finished, this, [reply, tooLarge, done = std::move(done)] {
        reply->deleteLater();
        Fetched fetched;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooLarge) {
            fetched.error = UpdateError{UpdateError::urlLoadingDomain(), UpdateError::otherNetworkFailure,
                                        QStringLiteral("The server sent more than expected.")};
        } else if (reply->error() == QNetworkReply::TimeoutError ||
                   reply->error() == QNetworkReply::OperationCanceledError) {
            fetched.error =
                UpdateError{UpdateError::urlLoadingDomain(), UpdateError::timedOut, reply->errorString()};
        } else if (reply->error() != QNetworkReply::NoError && status == 0) {
            fetched.error = UpdateError{UpdateError::urlLoadingDomain(), UpdateError::otherNetworkFailure,
                                        reply->errorString()};
        } else if (status != 200) {
            fetched.error = UpdateError{UpdateError::urlLoadingDomain(), UpdateError::otherNetworkFailure,
                                        QStringLiteral("The server answered with status %1.").arg(status)};
        } else {
            fetched.body = reply->readAll();
        }
        done(std::move(fetched));
    });
}

void AppImageUpdateFramework::handleFeed(Fetched fetched, bool userInitiated) {
    if (fetched.error) {
        UpdateError error = *fetched.error;
        if (error.code != UpdateError::timedOut)
            error = frameworkError(UpdateError::appcastError, error.description);
        abort(error);
        return;
    }
    const std::optional<QList<UpdateItem>> items = Appcast::parse(fetched.body);
    if (!items) {
        abort(frameworkError(UpdateError::appcastParseError,
                             QStringLiteral("The update feed could not be read.")));
        return;
    }
    const std::optional<UpdateItem> best = Appcast::bestUpdate(*items, settings_.currentVersion);
    if (!best) {
        busy_ = false;
        delegate_.didNotFindUpdate();
        delegate_.didAbortWithError(
            frameworkError(UpdateError::noUpdate, QStringLiteral("No update was found.")));
        reschedule();
        return;
    }
    delegate_.didFindValidUpdate(*best);
    if (prepared_ && prepared_->item.version == best->version) {
        // Already downloaded and verified; it installs on quit or on request.
        busy_ = false;
        delegate_.didExtractUpdate(prepared_->item);
        reschedule();
        return;
    }
    if (settings_.installPath.isEmpty()) {
        abort(frameworkError(
            UpdateError::installLocationUnavailable,
            QStringLiteral("Tarnwell is not running from an AppImage, so it can't replace itself.")));
        return;
    }
    if (!automaticDownloads_ && !userInitiated) {
        busy_ = false;
        reschedule();
        return;
    }
    delegate_.willDownloadUpdate(*best);
    const qint64 cap = best->archiveLength > 0 ? std::min(best->archiveLength, settings_.maxArchiveBytes)
                                               : settings_.maxArchiveBytes;
    fetch(best->archiveUrl, cap,
          [this, item = *best](Fetched archive) { handleArchive(item, std::move(archive)); });
}

void AppImageUpdateFramework::handleArchive(const UpdateItem& item, Fetched fetched) {
    if (fetched.error) {
        UpdateError error = *fetched.error;
        if (error.code != UpdateError::timedOut)
            error = frameworkError(UpdateError::downloadError, error.description);
        abort(error);
        return;
    }
    if (item.archiveLength > 0 && fetched.body.size() != item.archiveLength) {
        abort(frameworkError(UpdateError::archiveUnusable,
                             QStringLiteral("The update archive is incomplete.")));
        return;
    }
    // Nothing of the archive touches the disk before its signature checks out.
    switch (UpdateSignature::verify(fetched.body, item.edSignature, settings_.publicKey)) {
    case UpdateSignature::Result::missing:
        abort(frameworkError(UpdateError::signatureMissing, QStringLiteral("The update is not signed.")));
        return;
    case UpdateSignature::Result::invalid:
        abort(frameworkError(UpdateError::signatureInvalid,
                             QStringLiteral("The update's signature is not valid.")));
        return;
    case UpdateSignature::Result::valid:
        break;
    }
    if (compareVersions(item.version, settings_.currentVersion) <= 0) {
        abort(frameworkError(UpdateError::downgrade,
                             QStringLiteral("The update is not newer than this version.")));
        return;
    }
    delegate_.didDownloadUpdate(item);

    // Stage beside the AppImage, so installing is one rename on the same file system.
    discardPrepared();
    const QFileInfo target(settings_.installPath);
    QTemporaryFile staged(target.absolutePath() + QStringLiteral("/.Tarnwell-update-XXXXXX"));
    staged.setAutoRemove(false);
    bool written = staged.open() && staged.write(fetched.body) == fetched.body.size() && staged.flush();
    written = written &&
              staged.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    staged.close();
    if (!written) {
        if (!staged.fileName().isEmpty())
            QFile::remove(staged.fileName());
        abort(
            frameworkError(UpdateError::writePermission, QStringLiteral("The update could not be written.")));
        return;
    }
    prepared_ = Prepared{item, staged.fileName()};
    busy_ = false;
    delegate_.didExtractUpdate(item);
    reschedule();
}

bool AppImageUpdateFramework::installPreparedUpdate() {
    if (!prepared_)
        return false;
    const QFileInfo target(settings_.installPath);
    if (!target.isFile()) {
        discardPrepared();
        abort(
            frameworkError(UpdateError::installSourceMissing, QStringLiteral("The program's file is gone.")));
        return false;
    }
    // rename(2) swaps the file in one step; the running program keeps its open copy.
    const QByteArray from = QFile::encodeName(prepared_->stagedPath);
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    if (std::rename(from.constData(), to.constData()) != 0) {
        discardPrepared();
        abort(frameworkError(UpdateError::writePermission,
                             QStringLiteral("The update could not be installed.")));
        return false;
    }
    prepared_.reset();
    return true;
}

void AppImageUpdateFramework::discardPrepared() {
    if (prepared_)
        QFile::remove(prepared_->stagedPath);
    prepared_.reset();
}

void AppImageUpdateFramework::abort(const UpdateError& error) {
    busy_ = false;
    delegate_.didAbortWithError(error);
    reschedule();
}

UpdaterController::FrameworkFactory
AppImageUpdateFramework::liveFactory(UserDefaults& defaults, const Clock& clock, const BundleInfo& bundle) {
    const QString version = bundle.buildNumberOr(QStringLiteral("0"));
    return [&defaults, &clock, version](const QUrl& feed, const QString& publicKey,
                                        UpdateFrameworkDelegate& delegate) {
        Settings settings;
        settings.feedUrl = feed;
        settings.publicKey = publicKey;
        settings.currentVersion = version;
        settings.installPath =
            AppMover::bundlePath(QProcessEnvironment::systemEnvironment()).value_or(QString());
        return std::make_unique<AppImageUpdateFramework>(settings, delegate, defaults, clock,
                                                         &relaunchDetached);
    };
}

void AppImageUpdateFramework::relaunchDetached(const QString& installedPath) {
    QProcess::startDetached(installedPath, {});
    QCoreApplication::quit();
}

} // namespace tarnwell
