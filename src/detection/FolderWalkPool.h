#pragma once

#include <QThreadPool>

namespace tarnwell {

// The background pool for long disk walks (model folder sizes). Its threads run at a lower
// scheduling priority so a walk of a large model library never competes with the interface.
QThreadPool& folderWalkPool();

// Lowers the calling pool thread's priority once; later calls on the same thread do nothing.
void lowerFolderWalkPriority();

// True once the process is shutting down: walks stop early instead of holding up the exit.
bool folderWalksStopping();

} // namespace tarnwell
