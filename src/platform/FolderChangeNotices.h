#pragma once

#include <QHash>

#include <memory>
#include <vector>

namespace tarnwell {

// A folder by its place on the disk.
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

inline size_t qHash(const FolderIdentity& folder, size_t seed = 0) {
    return qHashMulti(seed, folder.device, folder.inode);
}

// Tells which watched folders may have changed: an entry added, removed or renamed, the folder's own
// mode, owner or times changed, the folder moved or removed. Asking never waits. Thread-safe.
class FolderChangeNotices {
public:
    virtual ~FolderChangeNotices() = default;

    // Watches the open folder `folder`, whose identity is `identity`. False when it cannot be watched or
    // its file system is not one whose notices can be trusted to tell every change.
    virtual bool watch(int folder, FolderIdentity identity) = 0;
    virtual void unwatch(FolderIdentity identity) = 0;

    struct Changes {
        // Notices were lost (or the mounts changed): nothing watched can be taken as unchanged.
        bool everything = false;
        // Watched folders that may have changed since the last call.
        std::vector<FolderIdentity> changed;
        // Folders no longer watched (removed, unmounted): changed, and to be watched again before trusted.
        std::vector<FolderIdentity> ended;
    };
    virtual Changes takeChanges() = 0;
};

// The Linux form over inotify; nothing when the system gives none.
std::shared_ptr<FolderChangeNotices> makeLiveFolderChangeNotices();

} // namespace tarnwell
