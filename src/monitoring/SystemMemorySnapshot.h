#pragma once

#include <QtGlobal>

namespace tarnwell {

class SystemMemoryReading;

// How much the system leans on swap. Ordered: a later case is a worse state.
enum class MemoryPressureLevel { normal, elevated, high };

// The swap reading of one sample.
struct SystemMemorySnapshot {
    // 256 MiB of swap in use is elevated; more than 2 GiB less one byte is high.
    static constexpr quint64 elevatedThresholdBytes = 268'435'456;
    static constexpr quint64 highAboveBytes = 2'147'483'647;

    quint64 swapUsedBytes = 0;
    MemoryPressureLevel level = MemoryPressureLevel::normal;

    static MemoryPressureLevel levelFor(quint64 swapUsedBytes);
    // Reads the swap in use now; a failed reading gives 0 bytes at normal.
    static SystemMemorySnapshot current(const SystemMemoryReading& reader);

    friend bool operator==(const SystemMemorySnapshot&, const SystemMemorySnapshot&) = default;
};

} // namespace tarnwell
