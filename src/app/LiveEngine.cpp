#include "app/LiveEngine.h"

#include "adapters/BundledModelLiveStateResolver.h"
#include "adapters/BundledModelScanner.h"
#include "adapters/BuzzAdapter.h"
#include "adapters/GGUFScanner.h"
#include "adapters/LMStudioAdapter.h"
#include "adapters/MLXAdapter.h"
#include "adapters/OllamaAdapter.h"
#include "detection/DetectionEngine.h"
#include "detection/InstalledAppOwnerGuesses.h"
#include "detection/KnownAppRegistrySource.h"
#include "detection/LastUsedStore.h"
#include "detection/ModelFolderSize.h"
#include "preferences/PreferenceDecoding.h"
#include "preferences/PreferenceKeys.h"
#include "telemetry/AppMover.h"

#include <QProcessEnvironment>

namespace tarnwell {

std::unique_ptr<DetectionEngine> makeLiveDetectionEngine(const UserDefaults& defaults, const Clock& clock,
                                                         const PlatformLayout& layout, LoopbackHttpClient& http,
                                                         std::shared_ptr<LastUsedStore> lastUse) {
    DetectionEngine::Parts parts = DetectionEngine::Parts::live();
    parts.networkAdapters = {
        std::make_shared<OllamaAdapter>(http, layout, QProcessEnvironment::systemEnvironment()),
        std::make_shared<LMStudioAdapter>(http, layout), std::make_shared<BuzzAdapter>(http, layout),
        std::make_shared<MLXAdapter>(layout)};
    parts.ggufScanner = [&layout](const QStringList& watched) -> std::shared_ptr<const DetectionAdapter> {
        return std::make_shared<GGUFScanner>(GGUFScanner::withDefaults(layout, watched));
    };
    const auto knownApps = KnownAppRegistrySource::live(layout);
    parts.knownApps = knownApps;
    parts.bundledModels =
        std::make_shared<BundledModelScanner>(BundledModelScanner::withLayout(knownApps->registry(), layout));
    parts.liveState = std::make_shared<BundledModelLiveStateResolver>();
    parts.ownerGuesses = InstalledAppOwnerGuesses::live(layout, AppMover::applicationIdentifier());
    parts.lastUse = std::move(lastUse);
    return std::make_unique<DetectionEngine>(defaults, clock, std::move(parts));
}

LiveModelFolderRoots::LiveModelFolderRoots(const UserDefaults& defaults, QString homeDirectory)
    : defaults_(defaults), homeDirectory_(std::move(homeDirectory)) {}

QStringList LiveModelFolderRoots::modelRoots() const {
    QStringList roots = ModelFolderSize::defaultFolderPaths(homeDirectory_);
    roots += readStringList(defaults_, QString(prefkeys::customModelFolderPaths));
    roots += readStringList(defaults_, QString(prefkeys::watchedFolderPaths));
    roots.removeDuplicates();
    return roots;
}

} // namespace tarnwell
