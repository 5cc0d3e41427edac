#pragma once

#include "detection/DetectionRecords.h"

#include <QtGlobal>

#include <optional>

namespace tarnwell {

// Bytes per parameter for a quantization text ("Q4_K_M" 0.55, "F16" 2.0); 1.0 when absent or unknown.
double bytesPerParameter(const std::optional<QString>& quantization);

// A loaded model's measured memory split into weights, KV cache and the runtime's overhead. The system
// reports only the total, so the split is estimated from the size on disk, or from the parameter count
// and quantization. The parts always add up to the total, and the overhead never exceeds 150 MiB.
struct MemoryBreakdown {
    static constexpr quint64 overheadAllowance = 157'286'400;

    quint64 total = 0;
    quint64 weights = 0;
    quint64 kvCache = 0;
    quint64 overhead = 0;

    static MemoryBreakdown estimate(const DetectedModel& model, quint64 total);

    friend bool operator==(const MemoryBreakdown&, const MemoryBreakdown&) = default;
};

// The share of the total one part takes, 0 for a zero total.
double breakdownFraction(quint64 part, quint64 total);

} // namespace tarnwell
