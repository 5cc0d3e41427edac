#pragma once

#include <QtGlobal>

#include <optional>

namespace tarnwell {

// The machine's memory figures that the live state and the sidebar show.
class SystemMemoryReading {
public:
    virtual ~SystemMemoryReading() = default;
    // Bytes of swap space in use across the system; absent when the figure cannot be read.
    virtual std::optional<quint64> swapUsedBytes() const = 0;
    // The machine's physical memory in bytes; 0 when it cannot be read.
    virtual quint64 physicalMemoryBytes() const = 0;
};

} // namespace tarnwell
