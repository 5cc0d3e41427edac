#pragma once

#include <QFuture>
#include <QStringList>

namespace tarnwell {

// Measures the allocated size of the watched model folders (the built-in ones under the user's home
// and the user's custom folders) off the main thread. The future always finishes with a total; what
// cannot be read adds nothing, and neither does a folder at, inside or around one of
// `notAnsweringFolders` (the latest scan's), which is not walked.
class DiskUsageMeasuring {
public:
    virtual ~DiskUsageMeasuring() = default;
    virtual QFuture<quint64> measureTotalBytes(const QStringList& customFolderPaths,
                                               const QStringList& notAnsweringFolders = {}) = 0;
};

} // namespace tarnwell
