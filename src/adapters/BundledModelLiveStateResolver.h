#pragma once

#include "detection/DetectionCollaborators.h"

#include <optional>

namespace tarnwell {

// Marks as loaded the one model a running application carries for a runtime it uses, with the
// application's heaviest process as its holder: nothing else says whether such a model is in memory.
class BundledModelLiveStateResolver : public BundledLiveStateSource {
public:
    QList<DetectedModel> resolve(QList<DetectedModel> models, const QList<DetectedApp>& apps,
                                 const QList<ProcessSample>& processes) const override;
    // The heaviest process with the application's bundle identifier or mentioning its name; else the
    // application's own process id.
    static std::optional<qint32> processID(const DetectedApp& app, const QList<ProcessSample>& processes);
};

} // namespace tarnwell
