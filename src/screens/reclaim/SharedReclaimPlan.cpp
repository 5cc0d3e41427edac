#include "screens/reclaim/SharedReclaimPlan.h"

#include "monitoring/ActivityModel.h"
#include "platform/Clock.h"
#include "screens/reclaim/ReclaimScreenController.h"

namespace tarnwell {

SharedReclaimPlan::SharedReclaimPlan(const ActivityModel& activity, const Clock& clock, const UserDefaults& defaults,
                                     StoreOwnershipCheck ownership)
    : activity_(activity), clock_(clock), defaults_(defaults), ownership_(std::move(ownership)) {}

bool SharedReclaimPlan::Inputs::sameAs(const Inputs& other) const {
    // Lists that share their data compare at once; the live state replaces them whole with each sample.
    return capturedAt == other.capturedAt && thresholdDays == other.thresholdDays &&
           observationDays == other.observationDays && protectedIDs == other.protectedIDs &&
           models == other.models && apps == other.apps;
}

const QList<ReclaimGroup>& SharedReclaimPlan::groups() const {
    const EngineSnapshot& snapshot = activity_.snapshot();
    const QDateTime now = clock_.now();
    Inputs inputs{snapshot.capturedAt, snapshot.models, snapshot.apps, ReclaimPlanner::unusedThresholdDays(defaults_),
                  ReclaimPlanner::protectedModelIDs(defaults_),
                  ReclaimScreenController::observationDays(snapshot, now)};
    if (plannedFrom_ && plannedFrom_->sameAs(inputs))
        return groups_;
    // groups() reads the protected ids itself; the set above only tells whether they changed.
    groups_ = ReclaimPlanner::groups(inputs.models, inputs.apps, now, inputs.thresholdDays, inputs.observationDays,
                                     defaults_, ownership_);
    plannedFrom_ = std::move(inputs);
    return groups_;
}

std::optional<quint64> SharedReclaimPlan::reclaimableBytes() const {
    if (activity_.snapshot().isPlaceholder())
        return std::nullopt;
    return ReclaimPlanner::reclaimableBytes(groups());
}

} // namespace tarnwell
