#pragma once

#include "platform/SystemMemoryReading.h"

#include <QString>

namespace tarnwell {

// Swap in use and physical memory from /proc/meminfo ("SwapTotal" minus "SwapFree", "MemTotal"),
// falling back to sysinfo(2) when the file cannot be read. The file's path can be changed for tests.
class LiveSystemMemoryReader : public SystemMemoryReading {
public:
    explicit LiveSystemMemoryReader(QString meminfoPath = QStringLiteral("/proc/meminfo"));

    std::optional<quint64> swapUsedBytes() const override;
    quint64 physicalMemoryBytes() const override;

    static const LiveSystemMemoryReader& shared();

private:
    QString meminfoPath_;
};

} // namespace tarnwell
