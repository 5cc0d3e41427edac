/*
 * Grades memory pressure by the swap bytes in use, as a reader reports them.
 */
#include "monitoring/SystemMemorySnapshot.h"

#include "platform/SystemMemoryReading.h"

namespace tarnwell {

MemoryPressureLevel SystemMemorySnapshot::levelFor(quint64 swapUsedBytes) {
    // Exactly highAboveBytes is not yet high; the lower threshold is inclusive.
    if (swapUsedBytes > highAboveBytes)
        return MemoryPressureLevel::high;
    if (swapUsedBytes >= elevatedThresholdBytes)
        return MemoryPressureLevel::elevated;
    return MemoryPressureLevel::normal;
}

SystemMemorySnapshot SystemMemorySnapshot::current(const SystemMemoryReading& reader) {
    const auto used = reader.swapUsedBytes();
    // Without a reading the snapshot keeps its default values.
    if (!used)
        return {};
    return {*used, levelFor(*used)};
}

} // namespace tarnwell
