/*
 * Pairs one registry of known applications with one view of the desktop, so callers ask with a
 * scan's data alone: both queries hand their arguments to the registry together with the workspace
 * held here.
 */
#include "detection/KnownAppRegistrySource.h"

#include "detection/linux/LiveApplicationWorkspace.h"

namespace tarnwell {

// Both queries dereference the workspace without a check, so it must not be null; the shared
// pointer keeps it alive as long as this source.
KnownAppRegistrySource::KnownAppRegistrySource(KnownAppRegistry registry,
                                               std::shared_ptr<const ApplicationWorkspace> workspace)
    : registry_(std::move(registry)), workspace_(std::move(workspace)) {}

std::shared_ptr<KnownAppRegistrySource> KnownAppRegistrySource::live(const PlatformLayout& layout) {
    return std::make_shared<KnownAppRegistrySource>(KnownAppRegistry::load(),
                                                    std::make_shared<LiveApplicationWorkspace>(layout));
}

QList<DetectedApp> KnownAppRegistrySource::runningApps(const QList<ProcessSample>& processes) const {
    return registry_.runningApps(processes, *workspace_);
}

QList<DetectedApp> KnownAppRegistrySource::installedApps(const QList<DetectedModel>& models,
                                                         const QList<DetectedApp>& apps) const {
    return registry_.installedApps(models, apps, *workspace_);
}

} // namespace tarnwell
