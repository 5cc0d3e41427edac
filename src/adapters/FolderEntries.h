#pragma once

#include "adapters/FolderListing.h"

#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwell {
class PlatformLayout;
}

namespace tarnwell::folders {

// The visible entries of a folder as the walks of model folders see them: hidden entries (names that
// begin with a dot) left out, links listed as links (dangling ones too) and never followed, sorted by
// name so that every scan meets them in one order. Empty when the folder cannot be listed.
QList<QFileInfo> visibleEntries(const QString& folder);

// A folder that the desktop presents as one item (an application, a plug-in, a compiled Core ML
// model): a real folder, not a link, whose extension names such a package. Walks do not look inside.
bool isPackage(const QFileInfo& entry);
// The same test on a folder's name, for an entry the listing says is a folder.
bool isPackageName(QByteArrayView name);

// The entry itself is a regular file: not a link, not a folder, not a device or socket.
bool isRegularFile(const QFileInfo& entry);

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

    // Whether a walk passes over the folder `entry` (at the standardized `path`).
    bool skips(const QString& path, const QFileInfo& entry) const;
    // The same for a folder, not a link, owned by `owner`.
    bool skips(const QString& path, uid_t owner) const;
    // The folders never entered, standardized and resolved.
    const QSet<QString>& folders() const { return folders_; }

private:
    bool isUnderOwnFoldersOnly(const QString& path) const;

    QSet<QString> folders_;
    QStringList ownFoldersOnlyUnder_;
};

// The folder, not a link, belongs to a user other than the one running this program.
bool belongsToAnotherUser(const QFileInfo& entry);

} // namespace tarnwell::folders
