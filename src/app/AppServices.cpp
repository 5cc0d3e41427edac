#include "app/AppServices.h"

#include "adapters/GGUFScanner.h"
#include "app/LiveEngine.h"
#include "detection/DetectionEngine.h"
#include "detection/FolderWalkGate.h"
#include "detection/LastUsedStore.h"
#include "distribution/AppImageUpdateFramework.h"
#include "monitoring/ActivityModel.h"
#include "monitoring/MemoryHistoryStore.h"
#include "monitoring/ModelFolderDiskUsage.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/StoreFiles.h"
#include "platform/linux/LiveBatteryPowerReader.h"
#include "platform/linux/LiveClock.h"
#include "platform/linux/LiveContinuousTimer.h"
#include "platform/linux/LiveFileRevealer.h"
#include "platform/linux/LiveLoopbackHttpClient.h"
#include "platform/linux/LivePlatformLayout.h"
#include "platform/linux/LiveProcessTerminator.h"
#include "platform/linux/LiveSystemMemoryReader.h"
#include "platform/linux/LiveThermalStateReader.h"
#include "platform/linux/LiveUserIdleReader.h"
#include "preferences/AppPreferences.h"
#include "telemetry/LiveTelemetry.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AppLifecycleAnalytics.h"
#include "telemetry/analytics/OwnerGuessAnalytics.h"
#include "telemetry/analytics/linux/LiveKeychainSecretStore.h"
#include "telemetry/crash/CrashReporting.h"
#include "telemetry/crash/PostCrashPrompt.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"
#include "ui/AppNavigation.h"
#include "watchers/AlertBadgeStore.h"
#include "watchers/BatterySaverController.h"
#include "actions/HostApplications.h"
#include "actions/LiveActionDiagnostics.h"
#include "actions/LiveModelActionService.h"
#include "watchers/MemoryGuardNotificationHandler.h"
#include "actions/OllamaUnloadTransport.h"
#include "watchers/SampleIngestionCoordinator.h"

#include <QFileInfo>
#include <QMutex>

namespace tarnwell {

// The latest sample's snapshot for the quit requester, which looks up running applications from the
// action service's worker threads.
class LatestSnapshot {
public:
    EngineSnapshot get() const {
        const QMutexLocker locker(&mutex_);
        return snapshot_;
    }
    void set(const EngineSnapshot& snapshot) {
        const QMutexLocker locker(&mutex_);
        snapshot_ = snapshot;
    }

private:
    mutable QMutex mutex_;
    EngineSnapshot snapshot_ = EngineSnapshot::empty();
};

// Lines for the diagnostics log from threads that may outlive it. Closing waits for a line being
// written and drops every later one.
class LateLogGate {
public:
    explicit LateLogGate(LocalDiagnosticsStore& log) : log_(&log) {}

    void write(const QString& line) {
        const QMutexLocker lock(&mutex_);
        if (log_)
            log_->log(line);
    }
    void close() {
        const QMutexLocker lock(&mutex_);
        log_ = nullptr;
    }

private:
    QMutex mutex_;
    LocalDiagnosticsStore* log_;
};

namespace {

std::unique_ptr<UserDefaults> liveDefaults(const PlatformLayout& layout) {
    return std::make_unique<JsonFileUserDefaults>(JsonFileUserDefaults::defaultFilePath(layout.configDirectory()));
}

} // namespace

AppServices::AppServices(Options options)
    : bundle_(std::move(options.bundle)),
      layout_(options.layout ? *options.layout : LivePlatformLayout::shared()),
      defaults_(options.defaults ? std::move(options.defaults) : liveDefaults(layout_)),
      clock_(LiveClock::shared()),
      secrets_(options.secrets ? std::move(options.secrets) : std::make_unique<LiveKeychainSecretStore>()),
      prefs_(std::make_unique<AppPreferences>(*defaults_)), navigation_(std::make_unique<AppNavigation>()),
      badges_(AlertBadgeStore::shared()), power_(std::make_unique<LiveBatteryPowerReader>()),
      idle_(std::make_unique<LiveUserIdleReader>()), thermal_(std::make_unique<LiveThermalStateReader>()),
      http_(std::make_shared<LiveLoopbackHttpClient>()),
      lastUsed_(std::make_shared<LastUsedStore>(layout_, clock_)),
      latestSnapshot_(std::make_shared<LatestSnapshot>()), ollamaBaseURL_(options.ollamaBaseURL),
      systemRoot_(std::move(options.systemRoot)),
      adjustDetection_(std::move(options.adjustDetection)), folderLooks_(std::move(options.folderLooks)) {
    // The live state and its engine wait for their first reader (activity()).

    // The live action service: Ollama's local interface with a 1.5 s deadline, the quit requester over
    // the latest sample's applications, and breadcrumbs through crash reporting.
    diagnostics_ = std::make_unique<LocalDiagnosticsStore>(layout_, clock_, bundle_);
    engineLog_ = std::make_shared<LateLogGate>(*diagnostics_);
    removeStaleTemporaryFiles();
    crashReporting_ = std::make_unique<CrashReporting>(
        *defaults_, *diagnostics_, clock_, bundle_,
        makeLiveCrashReportClient(bundle_, clock_, CrashReporting::pendingCrashReportPath(*diagnostics_)));
    auto applications = std::make_shared<SnapshotHostApplicationLocator>(
        [latest = latestSnapshot_] { return latest->get(); });
    actionService_ = std::make_unique<LiveModelActionService>(
        std::make_shared<OllamaUnloadTransport>(std::make_shared<LiveLoopbackHttpClient>(),
                                                ollamaBaseURL_, 1.5),
        std::make_shared<WorkspaceAppQuitRequester>(applications, std::make_shared<LiveProcessTerminator>()),
        std::make_shared<LiveActionDiagnostics>(*crashReporting_), std::make_shared<LiveFileRevealer>(options.bus),
        applications,
        // Loose model files are found in the search's folders, so they may also leave from there.
        std::make_shared<LiveModelFolderRoots>(*defaults_, layout_.homeDirectory(),
                                               GGUFScanner::defaultFolders(layout_)),
        layout_.homeDirectory());

    // Crash reporting writes its launch line before "clean-launch".
    if (options.installFatalSignalHandler)
        crashReporting_->installFatalSignalHandler();
    crashReporting_->start();
    diagnostics_->log(QStringLiteral("clean-launch"));
    postCrashPrompt_ = std::make_unique<PostCrashPrompt>(*defaults_, *crashReporting_, *diagnostics_);

    analytics_ = std::make_unique<Analytics>(*defaults_, *secrets_, clock_, bundle_,
                                             liveAnalyticsBackendFactory(bundle_, clock_));
    analytics_->bootstrap();
    lifecycle_ = std::make_unique<AppLifecycleAnalytics>(*defaults_, *analytics_,
                                                         AppLifecycleAnalytics::boundedFlush(*analytics_),
                                                         SystemFacts::current(), bundle_);
    lifecycle_->start(clock_.now());

    const AnalyticsTrack track = [analytics = analytics_.get()](const AnalyticsEvent& event) {
        analytics->track(event);
    };
    const UpdaterController::BundleSettings updateSettings = UpdaterController::bundleSettings();
    updater_ = std::make_unique<UpdaterController>(
        updateSettings.feedURL, updateSettings.publicKey, prefs_->updateCadence(), *defaults_, track,
        AppImageUpdateFramework::liveFactory(*defaults_, clock_, bundle_));

    history_ = std::make_unique<MemoryHistoryStore>(*defaults_, clock_.now());
    ownerGuessAnalytics_ = std::make_unique<OwnerGuessAnalytics>(*defaults_, track);
    ingestion_ = SampleIngestionCoordinator::makeLive(LiveWatcherServices{
        *prefs_, *defaults_, clock_, *analytics_, badges_, *history_, *power_, LiveSystemMemoryReader::shared(),
        *actionService_,
        [reporter = ownerGuessAnalytics_.get()](const QList<DetectedModel>& models) { reporter->report(models); },
        options.bus});

    notificationHandler_ = std::make_unique<MemoryGuardNotificationHandler>(
        *analytics_, *navigation_, [this](const QByteArray& token) {
        if (activateApplication_)
            activateApplication_(token);
    });
    for (LiveNotificationScheduler* scheduler : ingestion_->notificationSchedulers())
        notificationHandler_->listenTo(*scheduler);
}

void AppServices::removeStaleTemporaryFiles() const {
    // A save interrupted by a kill leaves its temporary file beside the store. This is the one process
    // that writes the stores (one instance per user), and none of its own saves is under way yet.
    const QStringList stores{lastUsed_->filePath(), diagnostics_->crashMarkerPath(),
                             CrashReporting::pendingCrashReportPath(*diagnostics_)};
    QStringList folders;
    for (const QString& store : stores)
        folders.append(QFileInfo(store).absolutePath());
    if (const auto* file = dynamic_cast<const JsonFileUserDefaults*>(defaults_.get())) {
        folders.append(QFileInfo(file->filePath()).absolutePath());
        folders.append(file->valuesFolder());
    }
    folders.removeDuplicates();
    const QDateTime now = clock_.now();
    for (const QString& folder : std::as_const(folders))
        storefiles::removeStaleTemporaryFiles(folder, now);
}

AppServices::~AppServices() {
    // Before any member goes: a scan held up in the system outlives the engine, and its lines would
    // reach a diagnostics log that no longer exists.
    engineLog_->close();
    // Nothing waits on a folder from here on: a scan or a measurement waiting on one that does not answer
    // stops waiting, so the engine's teardown does not wait for it.
    if (engine_) {
        if (const std::shared_ptr<FolderWalkGate> gate = engine_->folderWalks())
            gate->close();
    }
}

ModelActionService& AppServices::actionService() const { return *actionService_; }

const SystemMemoryReading& AppServices::systemMemory() const { return LiveSystemMemoryReader::shared(); }

ActivityModel& AppServices::activity() {
    if (!activity_) {
        // A scan left running past Quit may still write a line; it goes through the gate, which
        // teardown closes.
        engine_ = makeAppDetectionEngine(
            *defaults_, clock_, layout_, http_, lastUsed_, ollamaBaseURL_, systemRoot_,
            [gate = engineLog_](const QString& line) { gate->write(line); }, adjustDetection_);
        ++engineBuildCount_;
        disk_ = std::make_unique<ModelFolderDiskUsage>(layout_, engine_->folderWalks(), folderLooks_);
        activity_ = std::make_unique<ActivityModel>(
            ActivityModel::Services{*engine_, *prefs_, clock_, *power_, *idle_, *thermal_,
                                    LiveSystemMemoryReader::shared(), *disk_},
            new LiveContinuousTimer());
    }
    return *activity_;
}

void AppServices::wireServices() {
    ingestion_->batterySaver().setActionService(*actionService_);
    ActivityModel& model = activity();
    notificationHandler_->configure(*actionService_, model);
    model.setOnSample([this] { scheduleIngestion(); });
    model.startSampling();
}

void AppServices::scheduleIngestion() {
    // The quit requester answers from the sample the user is looking at.
    latestSnapshot_->set(activity_->snapshot());
    // The sample's own pass returns first; the watchers take it on the next turn of the event loop.
    QMetaObject::invokeMethod(this, [this] { ingestion_->ingest(*activity_); }, Qt::QueuedConnection);
}

} // namespace tarnwell
