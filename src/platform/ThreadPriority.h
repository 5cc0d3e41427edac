#pragma once

namespace tarnwell {

// Lowers the scheduling priority of the calling thread alone to the nice value `niceValue`, unless it
// runs at that or lower already. Failure leaves the priority as it was, which is harmless.
void lowerThisThreadPriority(int niceValue);

} // namespace tarnwell
