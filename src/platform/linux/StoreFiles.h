#pragma once

#include "platform/linux/RegularFileRead.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <sys/types.h>

namespace tarnwell::storefiles {

// Far above any file the program writes for itself (the preferences, the last-used record, the crash
// marker, the log). Anything larger was not written by us and is not read into memory.
inline constexpr qint64 maxStoreFileBytes = 4 * 1024 * 1024;

using StoreFileRead = RegularFileRead;

// Reads one of the program's own files. Another program, or a mistake, may have put something else at
// its place: a link (to a file of the user's, to /dev/zero, to nothing), a FIFO, a device or a folder.
// None of those is followed, waited on or read: only a regular file of at most `maxBytes` is read;
// anything else, and a file that cannot be opened, is unusable. Only "no such entry" is missing.
StoreFileRead readStoreFile(const QString& path, qint64 maxBytes = maxStoreFileBytes);

// Replaces the file at `path` as a whole: the bytes go to a new temporary file in the same folder
// (created exclusively, never through a link), are synced, and the temporary file is renamed over
// `path`. Whatever was at `path` (a link included) is replaced itself; nothing is written through it.
// Readers see the old or the new file, never a half-written one. False when nothing was replaced.
bool replaceStoreFile(const QString& path, const QByteArray& bytes, mode_t mode = 0600);

// How many names setAside tries before it gives up.
inline constexpr int maxSetAsideNames = 100;

// Moves the entry at `path` (the link itself when it is one) to `path` + `suffix`, or, when that name is
// taken, to `path` + `suffix` + "-2", "-3", ... "-100": an entry set aside earlier is never replaced. Returns
// the new path, or an empty text when nothing was moved.
QString setAside(const QString& path, const QString& suffix);

// The marker in the names of the temporary files the program writes its stores through: a file is one
// of ours only when its name is "." + the store's name + temporaryMarker + a tail, so the clean-up at
// start never takes a file of the user's (a "defaults.json.backup") for one.
inline constexpr char temporaryMarker[] = ".tarnwell-save-";
// The tail the fatal-signal handler's one fixed temporary name ends in.
inline constexpr char crashTemporaryTail[] = "crashing";
// A temporary file younger than this may belong to a save under way (another process of ours, a clock
// set back): the clean-up leaves it.
inline constexpr qint64 staleTemporaryAgeSeconds = 60;

// The path of a temporary file beside `path` whose name ends in `tail`: "<folder>/.<name>" +
// temporaryMarker + tail. With the tail "XXXXXX" it is a pattern for mkostemp.
QByteArray temporaryPathFor(const QString& path, QByteArrayView tail);

// A fresh temporary file beside `path` (named by temporaryPathFor, created exclusively with mode 0600, so an
// entry already at the name, a link included, is never opened): its descriptor (close-on-exec), or -1
// with errno set. `temporary` receives its path.
int createTemporaryFileFor(const QString& path, QByteArray& temporary);

// Removes the temporary files that interrupted saves left in `folder` (the process killed between creating
// its temporary file and renaming it): regular files of this user, not links, named as temporaryPathFor
// names them with a tail of six letters or digits (mkostemp's) or crashTemporaryTail, and last modified
// more than staleTemporaryAgeSeconds before `now`. Anything else, a file named as earlier versions named
// their temporary files included, stays. Only for the one process that writes the stores, before any
// save of its own is under way. Returns how many were removed.
int removeStaleTemporaryFiles(const QString& folder, const QDateTime& now);

// Writes all of `bytes` to the descriptor, going on after short writes and interruptions.
bool writeAll(int descriptor, const QByteArray& bytes);

} // namespace tarnwell::storefiles
