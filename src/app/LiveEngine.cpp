#include "app/LiveEngine.h"

#include "adapters/LiveDetectionEngine.h"
#include "detection/DetectionEngine.h"
#include "detection/LastUsedStore.h"
#include "detection/ModelFolderSize.h"
#include "preferences/PreferenceDecoding.h"
#include "preferences/PreferenceKeys.h"

namespace tarnwell {

std::unique_ptr<DetectionEngine> makeAppDetectionEngine(const UserDefaults& defaults, const Clock& clock,
                                                        const PlatformLayout& layout,
                                                        std::shared_ptr<LoopbackHttpClient> http,
                                                        std::shared_ptr<LastUsedStore> lastUse,
                                                        const QUrl& ollamaBaseURL,
                                                        const std::optional<QString>& systemRoot,
                                                        std::function<void(const QString&)> diagnosticsLog,
                                                        const std::function<void(LiveDetectionOptions&)>& adjust) {
    LiveDetectionOptions options;
    options.diagnosticsLog = std::move(diagnosticsLog);
    options.ollamaBaseURL = ollamaBaseURL;
    options.systemRoot = systemRoot;
    options.http = std::move(http);
    options.lastUse = std::move(lastUse);
    if (adjust)
        adjust(options);
    return makeLiveDetectionEngine(defaults, clock, layout, std::move(options));
}

LiveModelFolderRoots::LiveModelFolderRoots(const UserDefaults& defaults, QString homeDirectory,
                                           QStringList scannedFolders)
    : defaults_(defaults), homeDirectory_(std::move(homeDirectory)), scannedFolders_(std::move(scannedFolders)) {}

QStringList LiveModelFolderRoots::modelRoots() const {
    QStringList roots = ModelFolderSize::defaultFolderPaths(homeDirectory_);
    roots += scannedFolders_;
    roots += readStringList(defaults_, QString(prefkeys::customModelFolderPaths));
    roots += readStringList(defaults_, QString(prefkeys::watchedFolderPaths));
    roots.removeDuplicates();
    return roots;
}

} // namespace tarnwell
