#pragma once

#include <QString>

#include <sys/types.h>

namespace tarnwell {

// The top folder of the file system `device` that `folder` (an absolute path, in standard form) lies on:
// the highest folder above it still on that device, which is where that file system's Trash
// ("$topdir/.Trash-$uid") goes. A folder bound inside another mount (a chroot with /dev bound) has the
// mount's own top, not its parent's. "/" when every folder up to the root is on the device.
QString fileSystemTopFolder(const QString& folder, dev_t device);

} // namespace tarnwell
