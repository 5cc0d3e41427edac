#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tarnwell {

// Whether Tarnwell, running with the user's own rights, can list a model folder.
struct FolderAccess {
    QString path;
    bool readable = false;
    friend bool operator==(const FolderAccess&, const FolderAccess&) = default;
};

// The folders of `paths` that exist, in order, each once, with whether each can be listed and its
// entries looked at (read and search rights; a link is judged by what it leads to). Touches the file
// system: call it off the main thread, as a folder may sit on a slow or dead network mount.
QList<FolderAccess> probeFolderAccess(const QStringList& paths);

// `path` with the home folder written "~".
QString pathForDisplay(const QString& path, const QString& homeDirectory);

} // namespace tarnwell
