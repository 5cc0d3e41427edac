#include "detection/FolderWalkPool.h"

#include <QGlobalStatic>

#include <atomic>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnwell {

namespace {

std::atomic<bool> stopping{false};

struct WalkPool : QThreadPool {
    // The base class waits for running walks; tell them to end first.
    ~WalkPool() override { stopping = true; }
    WalkPool() {
        setObjectName(QStringLiteral("tarnwell.folder-walk"));
        // Two walks may overlap (the sampling loop and the Storage settings); more would only
        // contend for the same disk.
        setMaxThreadCount(2);
    }
};

Q_GLOBAL_STATIC(WalkPool, walkPool)

} // namespace

QThreadPool& folderWalkPool() {
    return *walkPool();
}

bool folderWalksStopping() {
    return stopping.load(std::memory_order_relaxed);
}

void lowerFolderWalkPriority() {
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // On Linux the nice value belongs to the thread, so this affects the walking thread alone.
    // Failure leaves the normal priority, which is harmless.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (current < 10)
        (void)::setpriority(PRIO_PROCESS, thread, 10);
}

} // namespace tarnwell
