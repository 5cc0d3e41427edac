#include "monitoring/ModelFolderDiskUsage.h"

#include "detection/ModelFolderSize.h"
#include "platform/PlatformLayout.h"

namespace tarnwell {

QFuture<quint64> ModelFolderDiskUsage::measureTotalBytes(const QStringList& customFolderPaths,
                                                         const QStringList& notAnsweringFolders) {
    // Listing the folders only checks which exist; the walk itself runs on the folder-walk pool.
    const QList<ModelFolderSize> folders =
        ModelFolderSize::folders(customFolderPaths, layout_.homeDirectory(), {}, notAnsweringFolders);
    return ModelFolderSize::measure(folders).then(
        [](const QList<ModelFolderSize>& measured) { return ModelFolderSize::totalBytes(measured); });
}

} // namespace tarnwell
