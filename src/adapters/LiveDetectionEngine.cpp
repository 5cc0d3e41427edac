#include "adapters/LiveDetectionEngine.h"

#include "adapters/BundledModelLiveStateResolver.h"
#include "adapters/BundledModelScanner.h"
#include "adapters/GGUFScanner.h"
#include "adapters/MLXAdapter.h"
#include "adapters/linux/LiveOllamaServerFacts.h"
#include "adapters/WalkCaches.h"
#include "detection/InstalledAppOwnerGuesses.h"
#include "detection/KnownAppRegistrySource.h"
#include "detection/LastUsedStore.h"
#include "detection/ModelFileFacts.h"
#include "detection/linux/GpuUtilisation.h"
#include "detection/linux/LiveApplicationWorkspace.h"
#include "detection/linux/LiveProcessSource.h"
#include "platform/FolderChangeNotices.h"
#include "platform/Paths.h"
#include "platform/linux/LiveClock.h"
#include "platform/linux/LiveLoopbackHttpClient.h"
#include "preferences/LaunchAtLogin.h"

#include <unistd.h>

namespace tarnwell {

QString ownApplicationIdentifier() {
    return QString(LaunchAtLogin::applicationId);
}

namespace {

// The folders outside the home where a system service of an Ollama-serving application keeps models,
// below `root`.
QStringList ollamaSystemStores(const KnownAppRegistry& registry, const QString& root) {
    const QString base = root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
    QStringList folders;
    for (const KnownApp& app : registry.apps()) {
        if (!app.runtimes.contains(Runtime::ollama))
            continue;
        for (const QString& folder : app.systemModelFolders)
            folders.append(base + folder);
    }
    folders.removeDuplicates();
    return folders;
}

// The facts about Ollama's server: the caller's, else this machine's below its root ("/": the live
// machine, systemctl asked), else none.
std::shared_ptr<const OllamaServerFacts> ollamaServerFacts(const Clock& clock, const LiveDetectionOptions& options) {
    if (options.ollamaServer)
        return options.ollamaServer;
    if (!options.systemRoot)
        return nullptr;
    if (paths::standardized(*options.systemRoot) == QLatin1String("/"))
        return std::make_shared<LiveOllamaServerFacts>(clock);
    return std::make_shared<LiveOllamaServerFacts>(clock, LiveOllamaServerFacts::under(*options.systemRoot));
}

// This process's environment with Ollama's folder by its bytes: QProcessEnvironment reads values as
// text, which would give a folder whose name is not UTF-8 the name of another.
QProcessEnvironment ownEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const char* const modelsVariable = "OLLAMA_MODELS";
    if (qEnvironmentVariableIsSet(modelsVariable))
        environment.insert(QString::fromLatin1(modelsVariable), paths::fromNativeBytes(qgetenv(modelsVariable)));
    return environment;
}

} // namespace

DetectionEngine::Parts makeLiveDetectionParts(const Clock& clock, const PlatformLayout& layout,
                                              LiveDetectionOptions options) {
    std::shared_ptr<LoopbackHttpClient> http =
        options.http ? options.http : std::make_shared<LiveLoopbackHttpClient>();
    const std::shared_ptr<const ApplicationWorkspace> workspace =
        options.workspace ? options.workspace : std::make_shared<LiveApplicationWorkspace>(layout);
    const KnownAppRegistry registry = options.registry ? *options.registry : KnownAppRegistry::load();

    // The folder listings and model headers the walks keep between scans, shared by every adapter that
    // walks; the adapters stay values, so one built for a scan reads what earlier scans kept.
    const auto walkCaches = options.walkCaches ? options.walkCaches : std::make_shared<WalkCaches>();
    // Folders watched for changes are not asked for their status while nothing changes in them.
    if (!walkCaches->listings.statuses.watching()) {
        if (std::shared_ptr<FolderChangeNotices> notices = makeLiveFolderChangeNotices())
            walkCaches->listings.statuses.useNotices(std::move(notices), LiveClock::shared());
    }
    // Every walk of model folders runs within one time limit, so a folder that stops answering (a
    // network mount) holds up only its own walk.
    FolderWalkGate::Limits walkLimits;
    walkLimits.timeLimit = options.walkTimeLimit;
    const auto folderWalks = std::make_shared<FolderWalkGate>(walkLimits);

    DetectionEngine::Parts parts;
    parts.processSource =
        options.processSource ? options.processSource : std::make_shared<LiveProcessSource>();
    OllamaAdapter::ServerLookup ollamaLookup;
    ollamaLookup.facts = ollamaServerFacts(clock, options);
    if (options.systemRoot)
        ollamaLookup.systemStoreFolders = ollamaSystemStores(registry, *options.systemRoot);
    parts.networkAdapters = {
        std::make_shared<OllamaAdapter>(
            *http, layout, options.environment ? *options.environment : ownEnvironment(),
            options.ollamaBaseURL, OllamaAdapter::defaultRequestTimeout, OllamaAdapter::defaultBundleID(),
            std::move(ollamaLookup), folderWalks),
        std::make_shared<LMStudioAdapter>(*http, layout, options.lmStudioBaseURL,
                                          LMStudioAdapter::defaultRequestTimeout, LMStudioAdapter::defaultBundleID(),
                                          walkCaches, folderWalks),
        std::make_shared<BuzzAdapter>(*http, layout, options.buzzBaseURL, options.buzzStatusBaseURL),
        std::make_shared<MLXAdapter>(layout, MLXAdapter::defaultProcessHints(), MLXAdapter::defaultMaxRecursionDepth,
                                     MLXAdapter::defaultMaxSafetensorsPerModel, walkCaches, folderWalks),
    };
    parts.ggufScanner = [&layout, walkCaches, folderWalks](const QStringList& watched) -> std::shared_ptr<const DetectionAdapter> {
        return std::make_shared<GGUFScanner>(GGUFScanner::withDefaults(layout, watched, walkCaches, folderWalks));
    };
    parts.folderWalks = folderWalks;
    parts.scanRound = [walkCaches]() -> std::shared_ptr<void> {
        // The caches stay while the round does.
        return std::make_shared<std::pair<std::shared_ptr<WalkCaches>, std::shared_ptr<void>>>(
            walkCaches, walkCaches->listings.statuses.beginRound());
    };
    parts.knownApps = std::make_shared<KnownAppRegistrySource>(registry, workspace);
    parts.bundledModels = std::make_shared<BundledModelScanner>(
        BundledModelScanner::withLayout(registry, layout, walkCaches, folderWalks));
    parts.liveState = std::make_shared<BundledModelLiveStateResolver>();
    parts.ownerGuesses = InstalledAppOwnerGuesses::live(layout, ownApplicationIdentifier(), options.workspace);
    parts.lastUse = options.lastUse ? options.lastUse : std::make_shared<LastUsedStore>(layout, clock);
    parts.fileFacts = std::make_shared<LiveModelFileFacts>(::getuid(), folderWalks);
    if (options.readsGPU)
        parts.gpuPercent = [] { return sampleSystemGPUPercent(); };
    parts.diagnosticsLog = std::move(options.diagnosticsLog);
    // The adapters hold the client by reference.
    parts.retained = std::move(http);
    return parts;
}

std::unique_ptr<DetectionEngine> makeLiveDetectionEngine(const UserDefaults& defaults, const Clock& clock,
                                                         const PlatformLayout& layout,
                                                         LiveDetectionOptions options) {
    return std::make_unique<DetectionEngine>(defaults, clock,
                                             makeLiveDetectionParts(clock, layout, std::move(options)));
}

} // namespace tarnwell
