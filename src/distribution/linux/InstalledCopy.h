#pragma once

#include <QString>

#include <optional>

namespace tarnwell::installedcopy {

// An extended attribute of a copy of the program, read or written on the file itself, never through a
// link; none when unset, unreadable or past 256 bytes. A failed write leaves the copy without it.
std::optional<QString> attribute(const QString& path, const QString& name);
void setAttribute(const QString& path, const QString& name, const QString& value);

// Whether a process other than `ownProcessId` runs the program at `path`, from the executables the
// processes under `procRoot` (/proc) run. An AppImage's runtime process runs the file itself while the
// program inside it is open.
bool isRunning(const QString& path, qint64 ownProcessId, const QString& procRoot);

} // namespace tarnwell::installedcopy
