#include "distribution/UpdaterController.h"

#include "platform/UserDefaults.h"
#include "preferences/PreferenceEnums.h"
#include "telemetry/BundleInfo.h"
#include "telemetry/analytics/AnalyticsEvent.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tarnwell {

namespace {

// Runs `work` as its own queued call on the main thread and returns at once.
void onMainThread(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// Stores and reports a version once: when it is not empty and differs from the one stored under key.
void announceOnce(UserDefaults& defaults, const QString& key, const std::optional<QString>& version,
                  const AnalyticsTrack& track, AnalyticsEvent (*event)(const QString&)) {
    if (!version || version->isEmpty())
        return;
    if (defaults.stringValue(key) == *version)
        return;
    defaults.setValue(key, *version);
    if (track)
        track(event(*version));
}

} // namespace

// -- bridge --

void UpdaterDelegateBridge::didFindValidUpdate(const UpdateItem& item) {
    if (onUpdateFound)
        onUpdateFound(item.displayVersion);
}

void UpdaterDelegateBridge::willDownloadUpdate(const UpdateItem& item) {
    if (onDownloadStarted)
        onDownloadStarted(item.displayVersion);
}

void UpdaterDelegateBridge::didDownloadUpdate(const UpdateItem&) {
    if (onUpdateReady)
        onUpdateReady();
}

void UpdaterDelegateBridge::didExtractUpdate(const UpdateItem&) {
    if (onUpdateReady)
        onUpdateReady();
}

void UpdaterDelegateBridge::didNotFindUpdate() {
    if (onNoUpdate)
        onNoUpdate();
}

void UpdaterDelegateBridge::didAbortWithError(const UpdateError& error) {
    if (onFailure)
        onFailure(error);
}

// -- controller --

UpdaterController::UpdaterController(const QString& feedURL, const QString& publicKey, UpdateCadence cadence,
                                     UserDefaults& defaults, AnalyticsTrack track, FrameworkFactory factory,
                                     QObject* parent)
    : QObject(parent), defaults_(defaults), track_(std::move(track)) {
    if (!hasValidSettings(feedURL, publicKey) || !factory)
        return;
    controller_ = factory(*validatedFeedURL(feedURL), publicKey.trimmed(), bridge_);
    if (!controller_)
        return;
    setIsConfigured(true);
    applyCadence(cadence, *controller_);
    controller_->setAutomaticallyDownloadsUpdates(true);
    wireBridge();
}

UpdaterController::~UpdaterController() {
    // The framework may still call the bridge while it shuts down; nothing should reach this object.
    bridge_ = UpdaterDelegateBridge();
    controller_.reset();
}

void UpdaterController::wireBridge() {
    const QPointer<UpdaterController> weak(this);
    UserDefaults* defaults = &defaults_;
    const AnalyticsTrack track = track_;

    bridge_.onUpdateFound = [weak, defaults, track](std::optional<QString> version) {
        onMainThread([weak, defaults, track, version] {
            if (UpdaterController* self = weak.data()) {
                self->setAvailableVersion(version);
                if (self->updatePhase_ != UpdatePhase::readyToInstall)
                    self->setUpdatePhase(UpdatePhase::available);
            }
            announceOnce(*defaults, announcedVersionKey(), version, track,
                         &AnalyticsEvent::updateAvailableShown);
        });
    };
    bridge_.onDownloadStarted = [defaults, track](std::optional<QString> version) {
        onMainThread([defaults, track, version] {
            announceOnce(*defaults, startedVersionKey(), version, track, &AnalyticsEvent::updateStarted);
        });
    };
    bridge_.onFailure = [track](UpdateError error) {
        onMainThread([track, error] {
            if (const std::optional<AnalyticsReason> reason = failureReason(error); reason && track)
                track(AnalyticsEvent::updateFailed(*reason));
        });
    };
    bridge_.onUpdateReady = [weak] {
        onMainThread([weak] {
            if (UpdaterController* self = weak.data())
                self->setUpdatePhase(UpdatePhase::readyToInstall);
        });
    };
    bridge_.onNoUpdate = [weak] {
        onMainThread([weak] {
            if (UpdaterController* self = weak.data()) {
                self->setUpdatePhase(UpdatePhase::none);
                self->setAvailableVersion(std::nullopt);
            }
        });
    };
}

void UpdaterController::checkForUpdates() {
    if (controller_)
        controller_->checkForUpdates();
}

UpdaterController::BundleSettings UpdaterController::bundleSettings() {
    return {QStringLiteral(TARNWELL_UPDATE_FEED_URL).trimmed(),
            QStringLiteral(TARNWELL_UPDATE_PUBLIC_KEY).trimmed()};
}

bool UpdaterController::isPlaceholder(const QString& text) {
    static const QStringList words = {
        QStringLiteral("REPLACE"), QStringLiteral("PLACEHOLDER"), QStringLiteral("YOUR_"),
        QStringLiteral("TODO"),    QStringLiteral("CHANGEME"),    QStringLiteral("CHANGE_ME"),
        QStringLiteral("XXXX"),    QStringLiteral("EXAMPLE.COM"), QStringLiteral("YOUR.DOMAIN"),
    };
    const QString upper = text.toUpper();
    for (const QString& word : words)
        if (upper.contains(word))
            return true;
    return false;
}

std::optional<QUrl> UpdaterController::validatedFeedURL(const QString& text) {
    if (text.isEmpty() || isPlaceholder(text))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (url.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool UpdaterController::hasValidSettings(const QString& feedURL, const QString& publicKey) {
    return validatedFeedURL(feedURL).has_value() && !publicKey.isEmpty() && !isPlaceholder(publicKey);
}

void UpdaterController::applyCadence(UpdateCadence cadence, UpdateFramework& controller) {
    controller.setAutomaticallyChecksForUpdates(cadence != UpdateCadence::never);
    if (cadence == UpdateCadence::automatic)
        controller.setUpdateCheckInterval(86400);
    else if (cadence == UpdateCadence::weekly)
        controller.setUpdateCheckInterval(604800);
}

namespace {
QString versionSubject(const std::optional<QString>& version) {
    if (version && !version->isEmpty())
        return QStringLiteral("Version ") + *version;
    return QStringLiteral("A newer version");
}
} // namespace

QString UpdaterController::statusText(UpdatePhase phase, const std::optional<QString>& version) {
    switch (phase) {
    case UpdatePhase::none:
        return QStringLiteral("Tarnwell checks for updates automatically.");
    case UpdatePhase::available:
        return versionSubject(version) + QStringLiteral(" is downloading in the background.");
    case UpdatePhase::readyToInstall:
        return versionSubject(version) + QStringLiteral(" is ready \u2014 restart to install.");
    }
    return {};
}

QString UpdaterController::bannerTitle(const std::optional<QString>& version) {
    return versionSubject(version) + QStringLiteral(" is available");
}

std::optional<AnalyticsReason> UpdaterController::failureReason(const UpdateError& error) {
    if (error.domain == UpdateError::urlLoadingDomain())
        return error.code == UpdateError::timedOut ? AnalyticsReason::timeout : AnalyticsReason::network;
    if (error.domain != UpdateError::frameworkDomain())
        return AnalyticsReason::unknown;
    const int code = error.code;
    if (code >= 1 && code <= 7)
        return AnalyticsReason::notConfigured;
    switch (code) {
    case 1000:
    case 3000:
        return AnalyticsReason::decodeFailed;
    case 1001:
        return std::nullopt;
    case 1002:
    case 2001:
        return AnalyticsReason::network;
    case 1003:
        return AnalyticsReason::runningFromDiskImage;
    case 1005:
        return AnalyticsReason::translocated;
    case 2000:
        return AnalyticsReason::diskFull;
    case 3001:
    case 3002:
        return AnalyticsReason::signatureInvalid;
    case 4001:
    case 4012:
        return AnalyticsReason::permissionDenied;
    case 4002:
    case 4003:
    case 4009:
        return AnalyticsReason::notFound;
    case 4006:
        return AnalyticsReason::downgrade;
    case 4007:
    case 4008:
        return AnalyticsReason::cancelled;
    default:
        return AnalyticsReason::unknown;
    }
}

void UpdaterController::setIsConfigured(bool value) {
    if (isConfigured_ == value)
        return;
    isConfigured_ = value;
    Q_EMIT isConfiguredChanged();
}

void UpdaterController::setUpdatePhase(UpdatePhase value) {
    if (updatePhase_ == value)
        return;
    updatePhase_ = value;
    Q_EMIT updatePhaseChanged();
}

void UpdaterController::setAvailableVersion(const std::optional<QString>& value) {
    if (availableVersion_ == value)
        return;
    availableVersion_ = value;
    Q_EMIT availableVersionChanged();
}

} // namespace tarnwell
