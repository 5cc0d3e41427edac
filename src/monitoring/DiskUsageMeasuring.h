#pragma once

#include <QFuture>
#include <QStringList>

namespace tarnwell {

// Measures the allocated size of the watched model folders (the built-in ones under the user's home
// and the user's custom folders) off the main thread. The future always finishes with a total; what
// cannot be read adds nothing.
class DiskUsageMeasuring {
public:
    virtual ~DiskUsageMeasuring() = default;
    virtual QFuture<quint64> measureTotalBytes(const QStringList& customFolderPaths) = 0;
};

} // namespace tarnwell
