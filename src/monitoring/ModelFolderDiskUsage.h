#pragma once

#include "monitoring/DiskUsageMeasuring.h"

#include <chrono>
#include <memory>

namespace tarnwell {

class FolderWalkGate;
class ModelFolderLooks;
class PlatformLayout;

// The live measurement of the model folders, run on the folder-walk threads: every folder looked at
// through the walk gate the scans use (so a folder that does not answer a scan is not looked at here,
// and one that does not answer here is named by the next scan), all at once, then walked one after the
// other at lowered priority, each file once over all the folders. Without a gate (a tool, a test) every
// look and walk runs in turn on the folder-walk thread.
class ModelFolderDiskUsage : public DiskUsageMeasuring {
public:
    // How long a folder's walk may take: a whole library on a cold disk, far longer than a scan's look.
    static constexpr std::chrono::milliseconds walkTimeLimit{120'000};

    ModelFolderDiskUsage(const PlatformLayout& layout, std::shared_ptr<FolderWalkGate> gate,
                         std::shared_ptr<const ModelFolderLooks> looks = {});
    QFuture<MeasuredFolders> measure(const FolderSizeRequest& request) override;

private:
    const PlatformLayout& layout_;
    std::shared_ptr<FolderWalkGate> gate_;
    std::shared_ptr<const ModelFolderLooks> looks_;
};

} // namespace tarnwell
