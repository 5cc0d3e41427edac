#include "screens/reclaim/SharedReclaimPlan.h"

#include "monitoring/ActivityModel.h"
#include "platform/Async.h"
#include "platform/Clock.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tarnwell {

SharedReclaimPlan::SharedReclaimPlan(const ActivityModel& activity, const Clock& clock, const UserDefaults& defaults,
                                     StoreOwnershipCheck ownership, QObject* parent)
    : QObject(parent), activity_(activity), clock_(clock), defaults_(defaults), ownership_(std::move(ownership)) {}

SharedReclaimPlan::~SharedReclaimPlan() {
    background_.waitForFinished();
}

std::optional<int> SharedReclaimPlan::observationDays(const EngineSnapshot& snapshot, const QDateTime& now) {
    if (snapshot.monitoringStartedAt == distantPast())
        return std::nullopt;
    const qint64 seconds = snapshot.monitoringStartedAt.secsTo(now);
    if (seconds <= 0)
        return 0;
    return int(std::min<qint64>(seconds / 86'400, std::numeric_limits<int>::max()));
}

bool SharedReclaimPlan::Inputs::sameAs(const Inputs& other) const {
    // Lists that share their data compare at once; the live state replaces them whole with each sample.
    return capturedAt == other.capturedAt && thresholdDays == other.thresholdDays &&
           observationDays == other.observationDays && protectedIDs == other.protectedIDs &&
           models == other.models && apps == other.apps;
}

bool SharedReclaimPlan::Inputs::sameSettingsAs(const Inputs& other) const {
    return thresholdDays == other.thresholdDays && observationDays == other.observationDays &&
           protectedIDs == other.protectedIDs;
}

SharedReclaimPlan::Inputs SharedReclaimPlan::presentInputs() const {
    const EngineSnapshot& snapshot = activity_.snapshot();
    const QDateTime now = clock_.now();
    return Inputs{snapshot.capturedAt,
                  now,
                  snapshot.models,
                  snapshot.apps,
                  ReclaimPlanner::unusedThresholdDays(defaults_),
                  ReclaimPlanner::protectedModelIDs(defaults_),
                  observationDays(snapshot, now)};
}

SharedReclaimPlan::Made SharedReclaimPlan::make(const Inputs& inputs) const {
    // The planner reads the protected ids itself; the inputs hold them only to tell when they change.
    ReclaimPlanner::Plan planned =
        ReclaimPlanner::plan(inputs.models, inputs.apps, inputs.now, inputs.thresholdDays,
                             inputs.observationDays, defaults_, ownership_);
    Made made{std::move(planned.groups), 0, ReclaimPlanner::onDiskBytes(inputs.models), planned.otherUsers};
    made.total = ReclaimPlanner::reclaimableBytes(made.groups);
    return made;
}

void SharedReclaimPlan::keep(Inputs inputs, Made made) const {
    if (!latestTotal_ || inputs.capturedAt >= latestTotalCapturedAt_) {
        latestTotal_ = made.total;
        latestTotalCapturedAt_ = inputs.capturedAt;
    }
    plannedFrom_ = std::move(inputs);
    total_ = made.total;
    onDisk_ = made.onDisk;
    otherUsers_ = made.otherUsers;
    releaseOnWorker(std::exchange(groups_, std::move(made.groups)));
}

const QList<ReclaimGroup>& SharedReclaimPlan::groups() const {
    unshown_ = false;
    Inputs inputs = presentInputs();
    if (plannedFrom_ && plannedFrom_->sameAs(inputs))
        return groups_;
    // A large scan's new sample: the last plan stands while a worker makes this one.
    if (inputs.models.size() >= backgroundPlanningFrom && plannedFrom_ && plannedFrom_->sameSettingsAs(inputs)) {
        planInBackground(inputs);
        return groups_;
    }
    // A worker is making this very plan for the sidebar: take it rather than make it twice.
    if (backgroundInputs_ && backgroundInputs_->sameAs(inputs)) {
        background_.waitForFinished();
        if (background_.resultCount() > 0) {
            keep(std::move(inputs), background_.result());
            return groups_;
        }
    }
    keep(inputs, make(inputs));
    return groups_;
}

bool SharedReclaimPlan::isCurrent() const {
    return plannedFrom_ && plannedFrom_->sameAs(presentInputs());
}

std::optional<quint64> SharedReclaimPlan::reclaimableBytes() const {
    if (activity_.snapshot().isPlaceholder())
        return std::nullopt;
    unshown_ = false;
    const Inputs inputs = presentInputs();
    if (plannedFrom_ && plannedFrom_->sameAs(inputs))
        return total_;
    planInBackground(inputs);
    return latestTotal_;
}

quint64 SharedReclaimPlan::onDiskBytes() const {
    groups();
    return onDisk_;
}

ReclaimPlanner::OtherUsersModels SharedReclaimPlan::otherUsersModels() const {
    groups();
    return otherUsers_;
}

void SharedReclaimPlan::letGoOfPlan() {
    // Until something reads the plan again, one a worker brings in keeps only its total.
    unshown_ = true;
    if (!plannedFrom_)
        return;
    plannedFrom_.reset();
    releaseOnWorker(std::exchange(groups_, {}));
}

void SharedReclaimPlan::planInBackground(const Inputs& inputs) const {
    // One plan at a time; one asked for meanwhile starts when it is in, if still wanted then.
    if (backgroundInputs_)
        return;
    backgroundInputs_ = inputs;
    background_ = QtConcurrent::run([this, inputs, last = groups_] {
        Made made = make(inputs);
        // A plan equal to the last one is handed on as the last one's own list: the screen, its
        // figures and its footer then tell it is the same at once, instead of comparing thousands of
        // candidates on the main thread.
        if (made.groups == last)
            made.groups = last;
        return made;
    });
    auto* self = const_cast<SharedReclaimPlan*>(this);
    whenFinished(self, background_, [self](const QFuture<Made>& done) {
        const std::optional<Inputs> madeFor = std::exchange(self->backgroundInputs_, std::nullopt);
        // The future would hold on to the plan beside the one kept, and to a plan let go of.
        self->background_ = QFuture<Made>();
        if (done.resultCount() == 0 || !madeFor)
            return;
        if (!self->unshown_ && madeFor->sameAs(self->presentInputs())) {
            // The screen may have taken this plan already.
            if (!(self->plannedFrom_ && self->plannedFrom_->sameAs(*madeFor)))
                self->keep(*madeFor, done.result());
        } else if (!self->latestTotal_ || madeFor->capturedAt >= self->latestTotalCapturedAt_) {
            // Made for a sample that has passed meanwhile, or while nothing shows the plan: its total
            // still stands until the next one.
            self->latestTotal_ = done.result().total;
            self->latestTotalCapturedAt_ = madeFor->capturedAt;
        }
        Q_EMIT self->planned();
    });
}

} // namespace tarnwell
