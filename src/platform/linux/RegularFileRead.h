#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace tarnwell {

// The one way files are opened for reading when someone else may have put something at their place:
// the runtimes' stores, model folders, caches, desktop entries, and the program's own stores. A FIFO
// there would make open(2) wait for a writer for ever, a link to /dev/zero never ends, a device may
// answer anything; so every such open is non-blocking, keeps the descriptor from child processes, is
// checked with fstat to be a regular file and is read within a cap.
enum class LinkPolicy {
    // Hugging Face snapshots and desktop entries are links by design; what the link leads to is checked.
    follow,
    // Our own stores and the entries whose place itself matters: a link there is refused, not followed.
    refuse,
};

// A descriptor (close-on-exec) open for reading on the regular file at `path`, or -1 with errno set:
// ENOENT when nothing is there, ELOOP for a link under LinkPolicy::refuse, EINVAL for anything that is
// not a regular file (a FIFO, a device, a socket, a folder). `status`, when given, receives the fstat of
// the opened file. Never waits on the entry it opens.
int openRegularFile(const QString& path, LinkPolicy links, struct stat* status = nullptr);

struct RegularFileRead {
    enum class State { missing, read, unusable };
    State state = State::missing;
    QByteArray bytes;

    bool isMissing() const { return state == State::missing; }
    bool isRead() const { return state == State::read; }
    bool isUnusable() const { return state == State::unusable; }
};

// The whole of the regular file at `path` when it holds at most `maxBytes` bytes. Only "no such entry"
// is missing; anything else that cannot be opened through openRegularFile, or holds more than
// `maxBytes` (on record, or by the bytes that came), is unusable.
RegularFileRead readRegularFile(const QString& path, qint64 maxBytes, LinkPolicy links);

} // namespace tarnwell
