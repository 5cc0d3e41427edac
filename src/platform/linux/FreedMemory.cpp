#include "platform/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>

namespace tarnwell {

namespace {
std::atomic<LargeRelease> largeReleaseNoted{LargeRelease::none};
} // namespace

void useAllocatorForLongRuns() {
#if defined(__GLIBC__)
    // Setting a threshold fixes it: the allocator no longer raises it as large blocks are freed.
    constexpr int ownMappingFrom = 256 * 1024;
    mallopt(M_MMAP_THRESHOLD, ownMappingFrom);
    mallopt(M_TRIM_THRESHOLD, ownMappingFrom);
    // Threads beyond these share an arena: a scan's workers take turns, so contention stays low, and
    // fewer arenas hold fewer half-used pages.
    constexpr int arenas = 4;
    mallopt(M_ARENA_MAX, arenas);
#endif
}

void returnFreedMemory() {
    // Under the address sanitizer the sanitizer's allocator serves every block; glibc's arenas were never
    // set up, and trimming them reads memory that does not exist.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    malloc_trim(0);
#endif
}

void noteLargeRelease(LargeRelease release) {
    // A paced note never lowers an at-once one.
    LargeRelease noted = largeReleaseNoted.load(std::memory_order_relaxed);
    while (noted < release && !largeReleaseNoted.compare_exchange_weak(noted, release, std::memory_order_relaxed)) {
    }
}

LargeRelease takeLargeReleaseNote() {
    return largeReleaseNoted.exchange(LargeRelease::none, std::memory_order_relaxed);
}

} // namespace tarnwell
