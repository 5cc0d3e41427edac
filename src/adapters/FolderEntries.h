#pragma once

#include "adapters/FolderListing.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarnwell {
class PlatformLayout;
}

namespace tarnwell::folders {

// A folder that the desktop presents as one item (an application, a plug-in, a compiled Core ML
// model), by its name, for an entry the listing says is a folder: its extension names such a package.
// Walks do not look inside.
bool isPackageName(QByteArrayView name);

// An entry met on a walk of a model folder: the open folder it is in, the entry and its path (the
// name's bytes kept, see paths::fromNativeBytes).
struct WalkStep {
    WalkFolder& folder;
    Listing::Entry entry;
    const QString& path;
};

// Everything below `folder` (at `path`) that `selection` takes, in enumeration order: each folder's entries
// by the bytes of their names, a folder's own entry before its contents, hidden entries and the insides of
// packages left out. Links are listed but never entered, so the walk ends. `visit` returns whether to
// enter a folder it was given. Listings of unchanged folders come from `cache` when given.
void walkVisibleEntries(WalkFolder& folder, const QString& path, ListingCache* cache, EntrySelection selection,
                        const std::function<bool(const WalkStep&)>& visit);

// The entry at `path` (by its bytes) is itself a regular file: not a link, not a folder, not a device
// or socket.
bool isRegularFileAt(const QString& path);

// The folders that walks for model files do not enter. The user's data folder (~/.local/share, where
// the unclaimed scan and the GGUF scanner both look) also holds stores of other programs that are no
// models of the user's own: Flatpak and container images, Steam libraries, virtual machine disks, the
// desktop's trash. They run to tens of thousands of files (too many to walk every few seconds) and their
// large files must never become candidates for Move to Trash. Under that folder, sub-folders another
// user owns (a mount, a container layer under a subordinate id) are passed over as well.
class WalkExclusions {
public:
    WalkExclusions() = default;
    // `folders` are never entered; below `ownFoldersOnlyUnder` only the user's own folders are.
    explicit WalkExclusions(const QStringList& folders, std::optional<QString> ownFoldersOnlyUnder = {});
    // The one list both walks of the user's data folder share.
    static WalkExclusions forDataFolder(const PlatformLayout& layout);
    // The stores inside the data folder, by folder name.
    static const QStringList& dataFolderStores();

    // Whether a walk passes over the folder, not a link, at the standardized `path`, owned by `owner`.
    bool skips(const QString& path, uid_t owner) const;
    // The folders never entered, standardized and resolved.
    const QSet<QString>& folders() const { return folders_; }
    bool operator==(const WalkExclusions&) const = default;

private:
    bool isUnderOwnFoldersOnly(const QString& path) const;

    QSet<QString> folders_;
    QStringList ownFoldersOnlyUnder_;
};

} // namespace tarnwell::folders
