#pragma once

#include "screens/reclaim/SharedReclaimPlan.h"

#include <optional>

namespace tarnwell {

// What the sidebar asks of the reclaim planner: how many bytes of the latest sample's models could be
// moved to the Trash now. Asked on the main thread after every sample; none when there is nothing to say.
class ReclaimableTotalSource {
public:
    virtual ~ReclaimableTotalSource() = default;
    virtual std::optional<quint64> reclaimableBytes() const = 0;
};

// Stands in while the application has no reclaim planner: never a total.
class NoReclaimableTotal : public ReclaimableTotalSource {
public:
    std::optional<quint64> reclaimableBytes() const override { return std::nullopt; }
};

// The live form: the total of the plan the Reclaim Space screen shows, made once per sample.
class PlannerReclaimableTotal : public ReclaimableTotalSource {
public:
    explicit PlannerReclaimableTotal(const SharedReclaimPlan& plan) : plan_(plan) {}
    std::optional<quint64> reclaimableBytes() const override { return plan_.reclaimableBytes(); }

private:
    const SharedReclaimPlan& plan_;
};

} // namespace tarnwell
