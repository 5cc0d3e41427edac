#pragma once

#include "detection/DetectionRecords.h"
#include "detection/ModelFolderSize.h"

#include <QFuture>
#include <QStringList>

namespace tarnwell {

// Which folders one measurement lists and measures.
struct FolderSizeRequest {
    // The user's own folders (customModelFolderPaths).
    QStringList customFolderPaths = {};
    // Other users' stores the latest scan looked in (Ollama's system service).
    QList<OtherUsersModelStore> otherUsersStores = {};
    // The folders the latest scan found not answering: neither they nor what lies in or around them is
    // looked at.
    QStringList notAnsweringFolders = {};

    friend bool operator==(const FolderSizeRequest&, const FolderSizeRequest&) = default;
};

// Lists and measures the watched model folders (the built-in ones under the user's home, other users'
// stores, the user's custom folders and the folders the latest scan did not find answering) off the main
// thread, each look at a folder within a time limit. The future's results come as the measurement goes:
// first the folders as listed, then the list again as each folder's size lands, the last one complete.
// What cannot be read adds nothing; a folder that does not answer is marked so and adds nothing.
class DiskUsageMeasuring {
public:
    virtual ~DiskUsageMeasuring() = default;
    virtual QFuture<MeasuredFolders> measure(const FolderSizeRequest& request) = 0;
};

} // namespace tarnwell
