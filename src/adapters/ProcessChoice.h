#pragma once

#include "detection/DetectionRecords.h"

#include <optional>

namespace tarnwell {

// Of the processes that `matches` accepts, the one with the largest physical footprint; of several
// with the same footprint, the first in the list. An application's helpers are usually small, so the
// heaviest process is the one that holds the model.
template <typename Predicate>
std::optional<ProcessSample> heaviestProcess(const QList<ProcessSample>& processes, Predicate matches) {
    const ProcessSample* chosen = nullptr;
    for (const ProcessSample& process : processes) {
        if (!matches(process))
            continue;
        if (!chosen || process.physicalFootprint > chosen->physicalFootprint)
            chosen = &process;
    }
    if (!chosen)
        return std::nullopt;
    return *chosen;
}

} // namespace tarnwell
