#pragma once

#include "screens/reclaim/ReclaimPlanner.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>

#include <optional>

namespace tarnwell {

class ActivityModel;
class Clock;
class UserDefaults;
struct EngineSnapshot;

// The reclaim plan of the latest sample, made once and read by everything that shows it: the Reclaim
// Space screen's content, footer, sheet and subtitle, and the sidebar's total. A plan is made for a new
// sample (another capture time or other models), or after the unused threshold, the protected models or
// the whole days of monitoring changed; every other read answers the plan already made. The file facts
// it needs come with the scan, so planning never touches the disk.
//
// The screen reads the plan as it needs it, made on the spot when there is none for the present inputs,
// except for a new sample of a large scan: that one is planned on a worker (thousands of models take
// longer than a frame) and the last plan stands until it is in. The sidebar's total never waits: it too
// is planned on a worker, and until then the total of the last plan made stands. planned() says when a
// newer plan is there. Main thread.
class SharedReclaimPlan : public QObject {
    Q_OBJECT

public:
    // All must outlive the plan; `ownership` may be called on a worker thread.
    SharedReclaimPlan(const ActivityModel& activity, const Clock& clock, const UserDefaults& defaults,
                      StoreOwnershipCheck ownership = liveStoreOwnershipCheck(), QObject* parent = nullptr);
    // Waits for a plan under way on a worker: it reads the user defaults this plan was given.
    ~SharedReclaimPlan() override;

    // From this many models on, a new sample's plan is made on a worker while the last one stands.
    static constexpr qsizetype backgroundPlanningFrom = 2000;

    // Whole days since monitoring began, the window a plan looks over; none before the first scan. A
    // start in the future gives 0.
    static std::optional<int> observationDays(const EngineSnapshot& snapshot, const QDateTime& now);

    // The plan of the latest sample over the observation window (observationDays);
    // for a large scan's new sample, the last plan until the new one is in.
    const QList<ReclaimGroup>& groups() const;
    // Whether groups() is the plan of the present inputs.
    bool isCurrent() const;
    // The total the sidebar shows: none before the first scan; the present plan's total when it has been
    // made, else the last one made while a worker makes the present one.
    std::optional<quint64> reclaimableBytes() const;
    // What the models groups() was planned from take on disk: the figure moves with the plan it is
    // shown beside, not ahead of it.
    quint64 onDiskBytes() const;
    // The models of other users' stores that groups() leaves out, from the same models.
    ReclaimPlanner::OtherUsersModels otherUsersModels() const;

    // Lets go of the plan while nothing shows it (the window closed on another screen): a large home's
    // plan is a candidate for each of thousands of models. The sidebar's total stands until a new plan
    // is in; the next read plans again.
    void letGoOfPlan();

Q_SIGNALS:
    // A plan made on a worker has come in: the total may differ.
    void planned();

private:
    // What a plan was made from. The scan's lists are held shared, not copied, so telling whether they
    // are the same costs nothing while the live state keeps them.
    struct Inputs {
        QDateTime capturedAt;
        QDateTime now;
        QList<DetectedModel> models;
        QList<DetectedApp> apps;
        qint64 thresholdDays = 0;
        QSet<QString> protectedIDs;
        std::optional<int> observationDays;

        bool sameAs(const Inputs& other) const;
        // Only the sample differs (the user's settings are the same): a plan may then wait for a worker.
        bool sameSettingsAs(const Inputs& other) const;
    };

    // A plan and its reclaimable total, worked out together.
    struct Made {
        QList<ReclaimGroup> groups;
        quint64 total = 0;
        quint64 onDisk = 0;
        ReclaimPlanner::OtherUsersModels otherUsers;
    };

    Inputs presentInputs() const;
    Made make(const Inputs& inputs) const;
    void keep(Inputs inputs, Made made) const;
    void planInBackground(const Inputs& inputs) const;

    const ActivityModel& activity_;
    const Clock& clock_;
    const UserDefaults& defaults_;
    StoreOwnershipCheck ownership_;
    mutable std::optional<Inputs> plannedFrom_;
    mutable QList<ReclaimGroup> groups_;
    mutable quint64 total_ = 0;
    mutable quint64 onDisk_ = 0;
    mutable ReclaimPlanner::OtherUsersModels otherUsers_;
    // The total of the newest plan made, by the capture time of its sample.
    mutable std::optional<quint64> latestTotal_;
    mutable QDateTime latestTotalCapturedAt_;
    // The plan a worker is making, and what for.
    mutable std::optional<Inputs> backgroundInputs_;
    mutable QFuture<Made> background_;
    // Since letGoOfPlan, until the next read.
    mutable bool unshown_ = false;
};

} // namespace tarnwell
