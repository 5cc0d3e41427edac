#pragma once

namespace tarnwell {

// Hands memory this process has freed back to the system. The allocator keeps freed blocks for reuse,
// in the arena of each thread that allocated them, so after thousands of models made on one worker and
// freed on another the process keeps their pages. Walks every free block: call it off the main thread,
// after letting go of something large.
void returnFreedMemory();

} // namespace tarnwell
