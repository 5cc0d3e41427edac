#pragma once

#include "screens/reclaim/SharedReclaimPlan.h"

#include <QObject>

#include <optional>

namespace tarnwell {

// What the sidebar asks of the reclaim planner: how many bytes of the latest sample's models could be
// moved to the Trash now. Asked on the main thread after every sample and whenever changed() says the
// answer may differ; none when there is nothing to say.
class ReclaimableTotalSource : public QObject {
    Q_OBJECT

public:
    virtual std::optional<quint64> reclaimableBytes() const = 0;

Q_SIGNALS:
    void changed();
};

// Stands in while the application has no reclaim planner: never a total.
class NoReclaimableTotal : public ReclaimableTotalSource {
public:
    std::optional<quint64> reclaimableBytes() const override { return std::nullopt; }
};

// The live form: the total of the plan the Reclaim Space screen shows, made once per sample; when the
// screen has not needed it yet, it is made on a worker and changed() follows.
class PlannerReclaimableTotal : public ReclaimableTotalSource {
public:
    explicit PlannerReclaimableTotal(const SharedReclaimPlan& plan) : plan_(plan) {
        connect(&plan, &SharedReclaimPlan::planned, this, &ReclaimableTotalSource::changed);
    }
    std::optional<quint64> reclaimableBytes() const override { return plan_.reclaimableBytes(); }

private:
    const SharedReclaimPlan& plan_;
};

} // namespace tarnwell
