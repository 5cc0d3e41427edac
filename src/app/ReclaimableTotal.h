#pragma once

#include "detection/DetectionRecords.h"

#include <QDateTime>

#include <optional>

namespace tarnwell {

// What the sidebar asks of the reclaim planner: how many bytes of the snapshot's models could be moved
// to the Trash now, with the unused-days threshold read afresh. Asked on the main thread after every
// sample; none when there is nothing to say.
class ReclaimableTotalSource {
public:
    virtual ~ReclaimableTotalSource() = default;
    virtual std::optional<quint64> reclaimableBytes(const EngineSnapshot& snapshot, const QDateTime& now) const = 0;
};

// Stands in while the application has no reclaim planner: never a total.
class NoReclaimableTotal : public ReclaimableTotalSource {
public:
    std::optional<quint64> reclaimableBytes(const EngineSnapshot&, const QDateTime&) const override {
        return std::nullopt;
    }
};

} // namespace tarnwell
