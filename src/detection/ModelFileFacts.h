#pragma once

#include "detection/DetectionCollaborators.h"

#include <sys/types.h>

namespace tarnwell {

// The facts of model files as the file system tells them: the path with its links resolved, whether
// another user keeps the file (otherUsersStoreReason, judged for `self`) and which file it is (device and
// inode, the link's target for a link). A scan can list thousands of files in a handful of folders, so
// each folder is resolved and looked at once per call and each file costs one lstat; a file that is a
// link, or is not there, is resolved on its own.
class LiveModelFileFacts : public FileFactsSource {
public:
    explicit LiveModelFileFacts(uid_t self);
    // For the user running this program.
    LiveModelFileFacts();

    QList<DetectedModel> gather(QList<DetectedModel> models, const WalkedFiles& walked) const override;

private:
    uid_t self_;
};

} // namespace tarnwell
