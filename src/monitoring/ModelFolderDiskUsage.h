#pragma once

#include "monitoring/DiskUsageMeasuring.h"

namespace tarnwell {

class PlatformLayout;

// The live measurement of the model folders: the built-in folders under the user's home that exist,
// then the custom ones, each distinct place once, walked off the main thread and totalled.
class ModelFolderDiskUsage : public DiskUsageMeasuring {
public:
    explicit ModelFolderDiskUsage(const PlatformLayout& layout) : layout_(layout) {}
    QFuture<quint64> measureTotalBytes(const QStringList& customFolderPaths,
                                       const QStringList& notAnsweringFolders = {}) override;

private:
    const PlatformLayout& layout_;
};

} // namespace tarnwell
