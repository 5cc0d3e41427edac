#include "platform/FolderWalker.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwell::folderwalk {

namespace {

// O_NONBLOCK: a folder never waits on open, and what is opened here is checked to be one.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

int linkFlag(LinkPolicy links) {
    return links == LinkPolicy::follow ? 0 : O_NOFOLLOW;
}

int statusFlag(LinkPolicy links) {
    return links == LinkPolicy::follow ? 0 : AT_SYMLINK_NOFOLLOW;
}

// The kernel pads every record of getdents64 to 8 bytes past its name's NUL.
constexpr std::size_t smallestRecord = (offsetof(struct dirent64, d_name) + 2 + 7) / 8 * 8;
static_assert(smallestRecord >= 24, "EntryReader::maxBatch counts on records of at least 24 bytes");

} // namespace

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::file;
    if (S_ISDIR(mode))
        return EntryKind::folder;
    if (S_ISLNK(mode))
        return EntryKind::link;
    return EntryKind::other;
}

FileDescriptor openFolder(const char* path, LinkPolicy links) {
    return FileDescriptor(::open(path, folderFlags | linkFlag(links)));
}

FileDescriptor openSubfolder(int parent, const char* name, LinkPolicy links) {
    return FileDescriptor(::openat(parent, name, folderFlags | linkFlag(links)));
}

std::optional<struct stat> statusOf(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return std::nullopt;
    return status;
}

std::optional<struct stat> statusOfEntry(int folder, const char* name, LinkPolicy links) {
    struct stat status {};
    if (::fstatat(folder, name, &status, statusFlag(links)) != 0)
        return std::nullopt;
    return status;
}

std::optional<struct stat> statusAt(const char* path, LinkPolicy links) {
    struct stat status {};
    if ((links == LinkPolicy::follow ? ::stat(path, &status) : ::lstat(path, &status)) != 0)
        return std::nullopt;
    return status;
}

EntryReader::EntryReader(int folder, Start start) : folder_(folder), start_(start) {}

std::span<const Entry> EntryReader::next() {
    batchSize_ = 0;
    if (!started_) {
        started_ = true;
        // From the first entry: the folder may have been listed before.
        if (start_ == Start::rewind && ::lseek(folder_, 0, SEEK_SET) != 0)
            failed_ = finished_ = true;
    }
    while (!finished_ && batchSize_ == 0) {
        // getdents64 hands over many entries a call, each with its type where the file system keeps one.
        const ssize_t count = ::getdents64(folder_, buffer_.data(), buffer_.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            failed_ = count < 0;
            finished_ = true;
            break;
        }
        for (ssize_t offset = 0; offset < count;) {
            const auto* record = reinterpret_cast<const dirent64*>(buffer_.data() + offset);
            offset += record->d_reclen;
            const char* name = record->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            EntryKind kind = EntryKind::other;
            switch (record->d_type) {
            case DT_REG:
                kind = EntryKind::file;
                break;
            case DT_DIR:
                kind = EntryKind::folder;
                break;
            case DT_LNK:
                kind = EntryKind::link;
                break;
            case DT_UNKNOWN: {
                struct stat status {};
                if (::fstatat(folder_, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue; // gone while listing
                kind = kindOf(status.st_mode);
                break;
            }
            default:
                break;
            }
            batch_[batchSize_++] = Entry{name, quint32(std::strlen(name)), kind};
        }
    }
    return {batch_.data(), batchSize_};
}

} // namespace tarnwell::folderwalk
