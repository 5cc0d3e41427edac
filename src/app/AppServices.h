#pragma once

#include "adapters/OllamaAdapter.h"
#include "platform/UserDefaults.h"
#include "telemetry/BundleInfo.h"
#include "telemetry/analytics/SecretStore.h"

#include <QDBusConnection>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace tarnwell {

class ActivityModel;
class AlertBadgeStore;
class Analytics;
class AppLifecycleAnalytics;
class AppNavigation;
class AppPreferences;
class BatteryPowerReading;
class Clock;
class CrashReporting;
class DetectionEngine;
class DiskUsageMeasuring;
class LastUsedStore;
class LatestSnapshot;
class LiveLoopbackHttpClient;
struct LiveDetectionOptions;
class LateLogGate;
class LocalDiagnosticsStore;
class MemoryGuardNotificationHandler;
class MemoryHistoryStore;
class ModelActionService;
class ModelFolderLooks;
class OwnerGuessAnalytics;
class PlatformLayout;
class PostCrashPrompt;
class SampleIngestionCoordinator;
class SystemMemoryReading;
class ThermalStateReading;
class UpdaterController;
class UserIdleReading;

// The long-lived objects of one run, built once in a fixed order and never replaced: the preferences
// and navigation, the live action service, crash reporting (started before "clean-launch" is logged),
// analytics and the lifecycle analytics, the updater, and the watchers with their fan-out. The live
// state and its detection engine are made on first use, by whichever of the window and the tray icon
// comes first. Main thread.
class AppServices : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Where the user's files live; the live XDG folders when null.
        const PlatformLayout* layout = nullptr;
        // The preference store; the JSON file under the layout's config folder when null.
        std::unique_ptr<UserDefaults> defaults;
        // The analytics install identifier's keychain; the desktop's secret service when null.
        std::unique_ptr<SecretStore> secrets;
        BundleInfo bundle = BundleInfo::fromBuild();
        // Only the real program installs the process-wide crash handler; tests leave it alone.
        bool installFatalSignalHandler = false;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Where Ollama's local interface is asked for its models and told to unload them; tests point
        // it at a stand-in server on a free port.
        QUrl ollamaBaseURL = OllamaAdapter::defaultBaseURL();
        // Where the machine's places outside the home are, Ollama's system service among them
        // (LiveDetectionOptions::systemRoot): the program gives "/"; absent, none is looked at, so tests
        // and the tools over a home of their own see nothing of the computer's service.
        std::optional<QString> systemRoot;
        // Changes to the detection engine's live parts before it is built; tests stand in for the process
        // table or Ollama's service with it. None in the real program.
        std::function<void(LiveDetectionOptions&)> adjustDetection;
        // How the model folders are looked at for their sizes; tests hold some up. None: the file system.
        std::shared_ptr<const ModelFolderLooks> folderLooks;
    };

    explicit AppServices(Options options);
    ~AppServices() override;

    const PlatformLayout& layout() const { return layout_; }
    UserDefaults& defaults() const { return *defaults_; }
    const Clock& clock() const { return clock_; }
    AppPreferences& preferences() const { return *prefs_; }
    AppNavigation& navigation() const { return *navigation_; }
    AlertBadgeStore& badges() const { return badges_; }
    ModelActionService& actionService() const;
    LocalDiagnosticsStore& diagnostics() const { return *diagnostics_; }
    CrashReporting& crashReporting() const { return *crashReporting_; }
    PostCrashPrompt& postCrashPrompt() const { return *postCrashPrompt_; }
    Analytics& analytics() const { return *analytics_; }
    UpdaterController& updater() const { return *updater_; }
    SampleIngestionCoordinator& ingestion() const { return *ingestion_; }
    MemoryHistoryStore& memoryHistory() const { return *history_; }
    LastUsedStore& lastUsed() const { return *lastUsed_; }
    const SystemMemoryReading& systemMemory() const;
    const BatteryPowerReading& power() const { return *power_; }
    const BundleInfo& bundle() const { return bundle_; }

    // The one live state, made with its detection engine on the first call.
    ActivityModel& activity();
    // How many engines this run has built: one at most, ever.
    int engineBuildCount() const { return engineBuildCount_; }

    // Connects the services: hands the battery saver the live action service, points the notification
    // handler at the live state, sends every sample to the watchers and starts the sampling loop.
    // Run each time the window content or the tray icon comes on screen; repeating it changes nothing.
    void wireServices();

    // What the notification handler runs to bring the window forward ("Open Activity", a click on a
    // notification), with the desktop's activation token when the notification server gave one.
    void setActivateApplication(std::function<void(const QByteArray& activationToken)> activate) {
        activateApplication_ = std::move(activate);
    }

private:
    void scheduleIngestion();
    void removeStaleTemporaryFiles() const;

    BundleInfo bundle_;
    const PlatformLayout& layout_;
    std::unique_ptr<UserDefaults> defaults_;
    const Clock& clock_;
    std::unique_ptr<SecretStore> secrets_;
    std::unique_ptr<AppPreferences> prefs_;
    std::unique_ptr<AppNavigation> navigation_;
    AlertBadgeStore& badges_;

    std::unique_ptr<BatteryPowerReading> power_;
    std::unique_ptr<UserIdleReading> idle_;
    std::unique_ptr<ThermalStateReading> thermal_;
    std::shared_ptr<LiveLoopbackHttpClient> http_;
    std::shared_ptr<LastUsedStore> lastUsed_;
    std::shared_ptr<LatestSnapshot> latestSnapshot_;

    std::unique_ptr<LocalDiagnosticsStore> diagnostics_;
    // The engine's way to the diagnostics log: closed before the log goes, so a scan left running at
    // Quit that finishes later writes nothing.
    std::shared_ptr<LateLogGate> engineLog_;
    std::unique_ptr<CrashReporting> crashReporting_;
    std::unique_ptr<ModelActionService> actionService_;
    std::unique_ptr<PostCrashPrompt> postCrashPrompt_;
    std::unique_ptr<Analytics> analytics_;
    std::unique_ptr<AppLifecycleAnalytics> lifecycle_;
    std::unique_ptr<UpdaterController> updater_;
    std::unique_ptr<MemoryHistoryStore> history_;
    std::unique_ptr<OwnerGuessAnalytics> ownerGuessAnalytics_;
    std::unique_ptr<SampleIngestionCoordinator> ingestion_;
    std::unique_ptr<MemoryGuardNotificationHandler> notificationHandler_;
    std::function<void(const QByteArray&)> activateApplication_;

    // Made on first use; the live state goes before the engine it samples.
    QUrl ollamaBaseURL_;
    std::optional<QString> systemRoot_;
    std::function<void(LiveDetectionOptions&)> adjustDetection_;
    std::shared_ptr<const ModelFolderLooks> folderLooks_;
    std::unique_ptr<DetectionEngine> engine_;
    // Looks at the folders through the engine's walk gate.
    std::unique_ptr<DiskUsageMeasuring> disk_;
    std::unique_ptr<ActivityModel> activity_;
    int engineBuildCount_ = 0;
};

} // namespace tarnwell
