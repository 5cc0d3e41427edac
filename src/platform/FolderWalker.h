#pragma once

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/RegularFileRead.h"

#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>

#include <sys/stat.h>

namespace tarnwell::folderwalk {

// The one way folders that someone else can place things in (model folders, runtimes' stores, caches) are
// walked. A folder below the starting point is opened from its parent's descriptor, never through a link,
// without waiting on anything, so a folder swapped for a link halfway cannot lead a walk elsewhere; an
// entry's status is taken at its folder's descriptor, not through a link. What a walk counts or skips,
// and how deep it goes, is the caller's.

// What an entry is, without following a link.
enum class EntryKind : quint8 { file, folder, link, other };

EntryKind kindOf(mode_t mode);

// One entry of a folder as its listing gives it. The name is NUL-terminated, so it can be handed to the
// *at() calls as it is.
struct Entry {
    const char* name;
    quint32 length;
    EntryKind kind;

    QByteArrayView nameView() const { return {name, qsizetype(length)}; }
};

// The folder at `path`, chosen by the caller: a link there is followed under LinkPolicy::follow and
// refused (ELOOP) under LinkPolicy::refuse. Closed when nothing is there or it is no folder, with errno
// set.
FileDescriptor openFolder(const char* path, LinkPolicy links = LinkPolicy::follow);
// The sub-folder `name` of the open folder `parent`, never through a link unless LinkPolicy::follow says
// so; closed, with errno set, when it is no folder or cannot be opened.
FileDescriptor openSubfolder(int parent, const char* name, LinkPolicy links = LinkPolicy::refuse);

// The status of the open file or folder; nothing when it cannot be had.
std::optional<struct stat> statusOf(int descriptor);
// The status of the entry `name` of the open folder `folder`, a link's own unless LinkPolicy::follow.
std::optional<struct stat> statusOfEntry(int folder, const char* name, LinkPolicy links = LinkPolicy::refuse);
// The status of whatever is at `path`, a link's own unless LinkPolicy::follow.
std::optional<struct stat> statusAt(const char* path, LinkPolicy links);

// Reads an open folder's entries from its first one, many at a time, each with its kind; "." and ".."
// are left out. Where the file system does not say what an entry is, its status is taken (not through a
// link); an entry gone meanwhile is left out.
class EntryReader {
public:
    // Whether the folder may have been read before: a folder opened just now stands at its first entry,
    // so the system call taking it back there is spared.
    enum class Start : quint8 { rewind, asOpened };
    explicit EntryReader(int folder, Start start = Start::rewind);
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // The next entries, valid until the next call; empty once every entry was read or reading failed.
    std::span<const Entry> next();
    // Whether reading stopped on an error rather than at the end of the folder.
    bool failed() const { return failed_; }

private:
    // Many entries a call; the reader lives on its caller's stack, so a walk allocates nothing per folder.
    static constexpr std::size_t bufferBytes = 32 * 1024;
    // The most one buffer can hold: no entry of a listing takes fewer than 24 bytes.
    static constexpr std::size_t maxBatch = bufferBytes / 24;

    int folder_;
    Start start_;
    bool started_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::size_t batchSize_ = 0;
    std::array<Entry, maxBatch> batch_;
    alignas(8) std::array<char, bufferBytes> buffer_;
};

// What a tree walk does with an entry it was shown.
enum class Step : quint8 {
    // Goes on to the next entry.
    next,
    // Walks into the entry, a folder (opened as openSubfolder does), once its own folder's entries were
    // all shown; it is passed over when it cannot be opened or lies too deep.
    enter,
};

struct TreeLimits {
    // The depth of the deepest entries shown: 1 for the starting folder's own entries.
    int maxDepth = std::numeric_limits<int>::max();
    // Asked before each folder is walked into: true ends the walk there.
    std::function<bool()> stopRequested;
};

// Shows every entry below the open folder `root` to `visit` with the open folder holding it and its
// depth, each folder's entries in the order of its listing, then walks into the folders `visit` chose,
// depth first. One descriptor is open per level and none of the call stack is used per level, so a deep
// tree exhausts neither. A folder that cannot be listed shows what it gave before it failed.
void walkTree(int root, const std::function<Step(int folder, const Entry& entry, int depth)>& visit,
              const TreeLimits& limits = {});

// Shows the status (a link's own) of every entry below the open folder `root`, walking into every folder
// within `limits`; an entry gone meanwhile is passed over.
void walkStatuses(int root, const std::function<void(const struct stat& status)>& visit,
                  const TreeLimits& limits = {});

} // namespace tarnwell::folderwalk
