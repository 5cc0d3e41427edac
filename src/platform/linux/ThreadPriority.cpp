#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnwell {

void lowerThisThreadPriority(int niceValue) {
    // On Linux the nice value belongs to the thread, so this lowers the calling thread alone.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    if (::getpriority(PRIO_PROCESS, thread) < niceValue)
        (void)::setpriority(PRIO_PROCESS, thread, niceValue);
}

} // namespace tarnwell
