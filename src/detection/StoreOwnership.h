#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace tarnwell {

// Models in a store that another user keeps are shown with their sizes like any other, but they are
// never offered for the Trash: the files are not this user's to remove (Ollama's system service, for
// one, keeps its models as the user "ollama" in /usr/share/ollama/.ollama/models). The reclaim planner
// and every Move to Trash ask this first.
//
// The reason, for the user, why the file or folder at `path` must not be moved to the Trash because it
// or the folder holding it belongs to another user than `self`; absent when both are the user's own or
// nothing is there. Links are judged as links.
std::optional<QString> otherUsersStoreReason(const QString& path, uid_t self);
// The same for the user running this program.
std::optional<QString> otherUsersStoreReason(const QString& path);
// The same rule over owners already looked up (lstat): of the entry and of the folder holding it, each
// absent when nothing is there.
std::optional<QString> otherUsersStoreReason(std::optional<uid_t> itemOwner, std::optional<uid_t> folderOwner,
                                             uid_t self);

} // namespace tarnwell
