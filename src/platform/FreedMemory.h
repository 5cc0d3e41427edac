#pragma once

namespace tarnwell {

// Sets the allocator up for a process that keeps watch for days and, with every scan of a large home,
// makes and lets go of lists of thousands of models on worker threads. By default the allocator grows
// its threshold for mapping a block of its own past each large block freed, so later large lists land
// in the arenas, one arena per thread that ever allocated; what they leave behind stays resident. Here
// every block from 256 KiB on gets its own mapping (handed back to the system when freed), a few
// arenas serve all threads, and an arena's free top goes back from 256 KiB on. Call first thing in
// main, before any thread starts.
void useAllocatorForLongRuns();

// Hands memory this process has freed back to the system. The allocator keeps freed blocks for reuse,
// in the arena of each thread that allocated them, so after thousands of models made on one worker and
// freed on another the process keeps their pages. Walks every free block: call it off the main thread,
// after letting go of something large.
void returnFreedMemory();

// Notes, on any thread, that this process let go of much it had made where no list of models changes to
// say so: a walk of thousands of files frees what it made on the way (the paths it met, its looks at
// them) between what it keeps; the screens let go of their rows as the window closes. Whoever hands
// freed memory back at its own pace takes the note. `atOnce`: what was let go of is no part of a busy
// stretch (the window closed), and goes back at the first chance rather than at the hander's pace.
enum class LargeRelease { none, paced, atOnce };
void noteLargeRelease(LargeRelease release = LargeRelease::paced);
// The largest release noted since the last call; clears the note.
LargeRelease takeLargeReleaseNote();

} // namespace tarnwell
