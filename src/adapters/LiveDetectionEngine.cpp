#include "adapters/LiveDetectionEngine.h"

#include "adapters/BundledModelLiveStateResolver.h"
#include "adapters/BundledModelScanner.h"
#include "adapters/GGUFScanner.h"
#include "adapters/MLXAdapter.h"
#include "detection/GpuUtilisation.h"
#include "detection/InstalledAppOwnerGuesses.h"
#include "detection/KnownAppRegistrySource.h"
#include "detection/LastUsedStore.h"
#include "detection/linux/LiveApplicationWorkspace.h"
#include "detection/linux/LiveProcessSource.h"
#include "platform/linux/LiveLoopbackHttpClient.h"
#include "preferences/LaunchAtLogin.h"

namespace tarnwell {

QString ownApplicationIdentifier() {
    return QString(LaunchAtLogin::applicationId);
}

DetectionEngine::Parts makeLiveDetectionParts(const Clock& clock, const PlatformLayout& layout,
                                              LiveDetectionOptions options) {
    std::shared_ptr<LoopbackHttpClient> http =
        options.http ? options.http : std::make_shared<LiveLoopbackHttpClient>();
    const std::shared_ptr<const ApplicationWorkspace> workspace =
        options.workspace ? options.workspace : std::make_shared<LiveApplicationWorkspace>(layout);
    const KnownAppRegistry registry = options.registry ? *options.registry : KnownAppRegistry::load();

    DetectionEngine::Parts parts;
    parts.processSource =
        options.processSource ? options.processSource : std::make_shared<LiveProcessSource>();
    parts.networkAdapters = {
        std::make_shared<OllamaAdapter>(*http, layout,
                                        options.environment.value_or(QProcessEnvironment::systemEnvironment()),
                                        options.ollamaBaseURL),
        std::make_shared<LMStudioAdapter>(*http, layout, options.lmStudioBaseURL),
        std::make_shared<BuzzAdapter>(*http, layout, options.buzzBaseURL, options.buzzStatusBaseURL),
        std::make_shared<MLXAdapter>(layout),
    };
    parts.ggufScanner = [&layout](const QStringList& watched) -> std::shared_ptr<const DetectionAdapter> {
        return std::make_shared<GGUFScanner>(GGUFScanner::withDefaults(layout, watched));
    };
    parts.knownApps = std::make_shared<KnownAppRegistrySource>(registry, workspace);
    parts.bundledModels =
        std::make_shared<BundledModelScanner>(BundledModelScanner::withLayout(registry, layout));
    parts.liveState = std::make_shared<BundledModelLiveStateResolver>();
    parts.ownerGuesses = InstalledAppOwnerGuesses::live(layout, ownApplicationIdentifier(), options.workspace);
    parts.lastUse = options.lastUse ? options.lastUse : std::make_shared<LastUsedStore>(layout, clock);
    if (options.readsGPU)
        parts.gpuPercent = [] { return sampleSystemGPUPercent(); };
    // The adapters hold the client by reference.
    parts.retained = std::move(http);
    parts.diagnosticsLog = std::move(options.diagnosticsLog);
    return parts;
}

std::unique_ptr<DetectionEngine> makeLiveDetectionEngine(const UserDefaults& defaults, const Clock& clock,
                                                         const PlatformLayout& layout,
                                                         LiveDetectionOptions options) {
    return std::make_unique<DetectionEngine>(defaults, clock,
                                             makeLiveDetectionParts(clock, layout, std::move(options)));
}

} // namespace tarnwell
