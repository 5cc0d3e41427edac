#pragma once

#include "screens/reclaim/ReclaimPlanner.h"

#include <QList>
#include <QSet>

#include <optional>

namespace tarnwell {

class ActivityModel;
class Clock;
class UserDefaults;

// The reclaim plan of the latest sample, made once and read by everything that shows it: the Reclaim
// Space screen's content, footer, sheet and subtitle, and the sidebar's total. The plan is made at the
// first ask after a new sample (another capture time or other models), or after the unused threshold,
// the protected models or the whole days of monitoring changed; every other ask answers the plan
// already made. The file facts it needs come with
// the scan, so planning never touches the disk. Main thread.
class SharedReclaimPlan {
public:
    // All must outlive the plan.
    SharedReclaimPlan(const ActivityModel& activity, const Clock& clock, const UserDefaults& defaults,
                      StoreOwnershipCheck ownership = liveStoreOwnershipCheck());

    // The plan of the latest sample over the observation window (ReclaimScreenController::observationDays).
    const QList<ReclaimGroup>& groups() const;
    // Its total, as the sidebar shows it; none before the first scan.
    std::optional<quint64> reclaimableBytes() const;

private:
    // What a plan was made from. The scan's lists are held shared, not copied, so telling whether they
    // are the same costs nothing while the live state keeps them.
    struct Inputs {
        QDateTime capturedAt;
        QList<DetectedModel> models;
        QList<DetectedApp> apps;
        qint64 thresholdDays = 0;
        QSet<QString> protectedIDs;
        std::optional<int> observationDays;

        bool sameAs(const Inputs& other) const;
    };

    const ActivityModel& activity_;
    const Clock& clock_;
    const UserDefaults& defaults_;
    StoreOwnershipCheck ownership_;
    mutable std::optional<Inputs> plannedFrom_;
    mutable QList<ReclaimGroup> groups_;
};

} // namespace tarnwell
