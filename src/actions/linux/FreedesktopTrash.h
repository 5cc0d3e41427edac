#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace tarnwell {

// Moves one item into the freedesktop Trash of its file system, as the desktop's file manager would,
// so it shows in the desktop's Trash and can be restored from there: the home Trash
// ($XDG_DATA_HOME/Trash) when the item lies on the same file system, else "$topdir/.Trash-$uid" at the
// top of the item's file system. Its ".trashinfo" (the original path, percent-encoded, and the local
// deletion time) is written first, under a name no other item in that Trash has.
//
// The item is `relativePath` below the folder `root`, and the check that it lies there and the move are
// one: the folders from `root` down to the item's folder are opened without following any link
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, else O_NOFOLLOW one folder at a time), and the
// item is renamed out of that open folder. A folder on the way that is a link, or becomes one meanwhile,
// fails the move; the item itself, when it is a link, is moved as the link. `relativePath` is in standard
// form (no ".", "..", or empty components). Returns whether the item is now in the Trash; on failure
// nothing was moved and no trace is left in the Trash.
//
// What was renamed is looked at once more in the Trash: when it is not the item the move checked (another
// program swapped the file for a link in between), it is put back where it came from and the move fails.
enum class BeneathWalk {
    preferOpenat2, // openat2, or the folder-by-folder walk on kernels without it
    folderByFolder // the walk of kernels without openat2; for its tests
};
bool moveToTrashBeneath(const QString& root, const QString& relativePath, const QString& dataHome,
                        BeneathWalk walk = BeneathWalk::preferOpenat2);

// Which file stood at a place when the caller checked it (the link itself for a link): the move that
// takes this goes ahead only while that same file stands there, and reports failure when something
// else was renamed.
struct TrashItemIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0; // st_mode & S_IFMT

    friend bool operator==(const TrashItemIdentity&, const TrashItemIdentity&) = default;
};
std::optional<TrashItemIdentity> trashItemIdentity(const QString& path);
// moveToTrashBeneath for the item the caller checked: answers where it now lies in the Trash (so what left
// can be measured there), or nothing when it was not moved.
std::optional<QString> trashCheckedItemBeneath(const QString& root, const QString& relativePath,
                                               const QString& dataHome, const TrashItemIdentity& expected,
                                               BeneathWalk walk = BeneathWalk::preferOpenat2);

} // namespace tarnwell
