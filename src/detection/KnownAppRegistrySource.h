#pragma once

#include "detection/ApplicationWorkspace.h"
#include "detection/DetectionCollaborators.h"
#include "detection/KnownAppRegistry.h"

#include <memory>

namespace tarnwell {

class PlatformLayout;

// The engine's known applications: the registry, asked against the desktop's running and installed
// applications.
class KnownAppRegistrySource : public KnownAppSource {
public:
    KnownAppRegistrySource(KnownAppRegistry registry, std::shared_ptr<const ApplicationWorkspace> workspace);
    // The bundled registry over this user's desktop entries.
    static std::shared_ptr<KnownAppRegistrySource> live(const PlatformLayout& layout);

    const KnownAppRegistry& registry() const { return registry_; }

    QList<DetectedApp> runningApps(const QList<ProcessSample>& processes) const override;
    QList<DetectedApp> installedApps(const QList<DetectedModel>& models,
                                     const QList<DetectedApp>& apps) const override;

private:
    KnownAppRegistry registry_;
    std::shared_ptr<const ApplicationWorkspace> workspace_;
};

} // namespace tarnwell
