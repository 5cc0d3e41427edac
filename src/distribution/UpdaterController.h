#pragma once

#include "distribution/UpdateFramework.h"
#include "telemetry/analytics/AnalyticsTrack.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwell {

class UserDefaults;
struct BundleInfo;
// Declared with the preferences; its full definition is needed only where the cadence is applied.
enum class UpdateCadence;
// Likewise for the analytics vocabulary, which clashes with the preference enumerations.
class AnalyticsEvent;
enum class AnalyticsReason;

enum class UpdatePhase { none, available, readyToInstall };

// Receives the framework's delegate calls on whatever thread they come and forwards each to its
// callback when one is set.
class UpdaterDelegateBridge : public UpdateFrameworkDelegate {
public:
    std::function<void(std::optional<QString>)> onUpdateFound;
    std::function<void()> onUpdateReady;
    std::function<void()> onNoUpdate;
    std::function<void(std::optional<QString>)> onDownloadStarted;
    std::function<void(UpdateError)> onFailure;

    void didFindValidUpdate(const UpdateItem& item) override;
    void willDownloadUpdate(const UpdateItem& item) override;
    void didDownloadUpdate(const UpdateItem& item) override;
    void didExtractUpdate(const UpdateItem& item) override;
    void didNotFindUpdate() override;
    void didAbortWithError(const UpdateError& error) override;
};

// The observable update state. It starts the update framework only when the build's feed is an https
// address with a host and a signing key is given, neither holding a placeholder word; otherwise it
// stays off for good and no callback ever comes. The framework's findings move the phase, and each
// found update and started download is reported once per version.
//
// Lives on the main thread. Framework callbacks may come from any thread; each continues as a queued
// call on the main thread.
class UpdaterController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY isConfiguredChanged)
public:
    struct BundleSettings {
        QString feedURL;
        QString publicKey;
    };
    // Builds the started framework around the bridge, or nothing when it cannot be started.
    using FrameworkFactory = std::function<std::unique_ptr<UpdateFramework>(
        const QUrl& feed, const QString& publicKey, UpdateFrameworkDelegate& delegate)>;

    UpdaterController(const QString& feedURL, const QString& publicKey, UpdateCadence cadence,
                      UserDefaults& defaults, AnalyticsTrack track, FrameworkFactory factory,
                      QObject* parent = nullptr);
    ~UpdaterController() override;

    bool isConfigured() const { return isConfigured_; }
    UpdatePhase updatePhase() const { return updatePhase_; }
    std::optional<QString> availableVersion() const { return availableVersion_; }
    // Present exactly when configured.
    UpdateFramework* controller() const { return controller_.get(); }
    UpdaterDelegateBridge& bridge() { return bridge_; }

    // The user asked to check (or to install what is ready); nothing when unconfigured.
    void checkForUpdates();

    // The build's update settings, trimmed; empty texts when absent.
    static BundleSettings bundleSettings();
    static bool isPlaceholder(const QString& text);
    static std::optional<QUrl> validatedFeedURL(const QString& text);
    static bool hasValidSettings(const QString& feedURL, const QString& publicKey);
    static void applyCadence(UpdateCadence cadence, UpdateFramework& controller);
    static QString statusText(UpdatePhase phase, const std::optional<QString>& version);
    // The banner's title for the version found.
    static QString bannerTitle(const std::optional<QString>& version);
    // The reason an update abort is reported with, or nothing for "no update found".
    static std::optional<AnalyticsReason> failureReason(const UpdateError& error);
    static QString announcedVersionKey() { return QStringLiteral("analytics.update.announcedVersion"); }
    static QString startedVersionKey() { return QStringLiteral("analytics.update.startedVersion"); }

Q_SIGNALS:
    void isConfiguredChanged();
    void updatePhaseChanged();
    void availableVersionChanged();

private:
    void setIsConfigured(bool value);
    void setUpdatePhase(UpdatePhase value);
    void setAvailableVersion(const std::optional<QString>& value);
    void wireBridge();

    bool isConfigured_ = false;
    UpdatePhase updatePhase_ = UpdatePhase::none;
    std::optional<QString> availableVersion_;
    UpdaterDelegateBridge bridge_;
    std::unique_ptr<UpdateFramework> controller_;
    UserDefaults& defaults_;
    AnalyticsTrack track_;
};

} // namespace tarnwell
