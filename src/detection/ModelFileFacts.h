#pragma once

#include "detection/DetectionCollaborators.h"

#include <sys/types.h>

#include <memory>

namespace tarnwell {

class FolderWalkGate;

// The facts of model files as the file system tells them: the path with its links resolved, whether
// another user keeps the file (otherUsersStoreReason, judged for `self`) and which file it is (device and
// inode, the link's target for a link). A scan can list thousands of files in a handful of folders, so
// each folder is resolved and looked at once per call and each file costs one lstat; a file that is a
// link, or is not there, is resolved on its own. The files no walk of the scan met are looked at through
// the walk gate when one is given, a walk per folder, so a dead mount holds up no scan.
class LiveModelFileFacts : public FileFactsSource {
public:
    LiveModelFileFacts(uid_t self, std::shared_ptr<FolderWalkGate> gate);
    explicit LiveModelFileFacts(uid_t self);
    // For the user running this program.
    LiveModelFileFacts();

    QList<DetectedModel> gather(QList<DetectedModel> models, const WalkedFiles& walked) const override;

private:
    uid_t self_;
    std::shared_ptr<FolderWalkGate> gate_;
};

} // namespace tarnwell
