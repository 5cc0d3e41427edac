#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>

namespace tarnwell::folders {

// The visible entries of a folder as the walks of model folders see them: hidden entries (names that
// begin with a dot) left out, links listed as links (dangling ones too) and never followed, sorted by
// name so that every scan meets them in one order. Empty when the folder cannot be listed.
QList<QFileInfo> visibleEntries(const QString& folder);

// A folder that the desktop presents as one item (an application, a plug-in, a compiled Core ML
// model): a real folder, not a link, whose extension names such a package. Walks do not look inside.
bool isPackage(const QFileInfo& entry);

// The entry itself is a regular file: not a link, not a folder, not a device or socket.
bool isRegularFile(const QFileInfo& entry);

} // namespace tarnwell::folders
