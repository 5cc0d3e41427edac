#include "platform/FolderChangeNotices.h"

#include "platform/linux/FileDescriptor.h"

#include <QHash>
#include <QMutex>

#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <cstdio>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>

namespace tarnwell {

namespace {

// File systems that report every change made on this computer. Network and FUSE file systems change
// beneath the kernel's feet and overlays without notice from their lower layers: those are asked each time.
bool noticesTrusted(int folder) {
    struct statfs system {};
    if (::fstatfs(folder, &system) != 0)
        return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

class InotifyFolderChangeNotices final : public FolderChangeNotices {
public:
    InotifyFolderChangeNotices(FileDescriptor notices, FileDescriptor mounts)
        : notices_(std::move(notices)), mounts_(std::move(mounts)) {}

    bool watch(int folder, FolderIdentity identity) override {
        if (!trusted(folder, identity.device))
            return false;
        // The descriptor's own link in /proc names the folder it holds, opened without following a link;
        // so the link is followed here.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", folder);
        constexpr uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
        // Walks on many threads add their watches at once: no lock they queue on is held across the call.
        const std::shared_lock adding(watchesStand_);
        const int watch = ::inotify_add_watch(notices_.get(), path, mask);
        if (watch < 0)
            return false; // ENOSPC: the user's watches are used up
        QMutexLocker lock(&mutex_);
        if (const auto known = identities_.constFind(watch); known != identities_.cend() && *known != identity)
            watches_.remove(*known);
        identities_.insert(watch, identity);
        watches_.insert(identity, watch);
        return true;
    }

    void unwatch(FolderIdentity identity) override {
        const std::unique_lock ending(watchesStand_);
        QMutexLocker lock(&mutex_);
        const auto found = watches_.constFind(identity);
        if (found == watches_.cend())
            return;
        ::inotify_rm_watch(notices_.get(), *found);
        identities_.remove(*found);
        watches_.erase(found);
    }

    Changes takeChanges() override {
        Changes changes;
        const std::unique_lock reading(watchesStand_);
        QMutexLocker lock(&mutex_);
        if (mounts_.isOpen()) {
            // The mount table marks a change once per descriptor: a folder mounted over is no notice.
            pollfd mounts{mounts_.get(), POLLPRI, 0};
            if (::poll(&mounts, 1, 0) > 0 && (mounts.revents & (POLLPRI | POLLERR))) {
                changes.everything = true;
                // A device number may now stand for a file system of another kind.
                const std::unique_lock forgetting(devicesLock_);
                trustedDevices_.clear();
            }
        }
        alignas(inotify_event) char buffer[16 * 1024];
        while (true) {
            const ssize_t count = ::read(notices_.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break; // EAGAIN: nothing more now
            for (ssize_t offset = 0; offset < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    changes.everything = true;
                    continue;
                }
                const auto found = identities_.constFind(event->wd);
                if (found == identities_.cend())
                    continue;
                if (event->mask & (IN_IGNORED | IN_UNMOUNT)) {
                    changes.ended.push_back(*found);
                    watches_.remove(*found);
                    identities_.erase(found);
                } else {
                    changes.changed.push_back(*found);
                }
            }
        }
        return changes;
    }

private:
    // Whether the file system holding the open folder, on `device`, tells every change: asked of the file
    // system once per device, as a walk meets thousands of folders on a few file systems. A device
    // number stands for one mounted file system until the mount table changes.
    bool trusted(int folder, quint64 device) {
        {
            // Asked by every walk for every folder: they look together.
            const std::shared_lock looking(devicesLock_);
            if (const auto known = trustedDevices_.constFind(device); known != trustedDevices_.cend())
                return *known;
        }
        const bool trusted = noticesTrusted(folder);
        const std::unique_lock noting(devicesLock_);
        trustedDevices_.insert(device, trusted);
        return trusted;
    }

    // Held shared while a watch is added and noted, alone while watches end or notices are read: every
    // notice read finds the watch it belongs to noted, and no watch ends between its adding and its noting.
    std::shared_mutex watchesStand_;
    std::shared_mutex devicesLock_;
    QHash<quint64, bool> trustedDevices_;
    // Guards what follows, each time for a few lookups.
    QMutex mutex_;
    FileDescriptor notices_;
    FileDescriptor mounts_;
    QHash<int, FolderIdentity> identities_;
    QHash<FolderIdentity, int> watches_;
};

} // namespace

std::shared_ptr<FolderChangeNotices> makeLiveFolderChangeNotices() {
    FileDescriptor notices(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!notices.isOpen())
        return nullptr;
    FileDescriptor mounts(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!mounts.isOpen())
        return nullptr; // a mount over a watched folder would go unnoticed
    return std::make_shared<InotifyFolderChangeNotices>(std::move(notices), std::move(mounts));
}

} // namespace tarnwell
