#pragma once

#include "detection/DetectionRecords.h"
#include "screens/reclaim/ReclaimPlanner.h"

#include <QDateTime>

#include <optional>

namespace tarnwell {

class UserDefaults;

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

// The live form: the reclaim planner over the snapshot, with no observation window, reading its
// threshold and protected models from the user defaults on every call.
class PlannerReclaimableTotal : public ReclaimableTotalSource {
public:
    explicit PlannerReclaimableTotal(const UserDefaults& defaults) : defaults_(defaults) {}
    std::optional<quint64> reclaimableBytes(const EngineSnapshot& snapshot, const QDateTime& now) const override {
        return tarnwell::reclaimableBytes(snapshot, defaults_, now);
    }

private:
    const UserDefaults& defaults_;
};

} // namespace tarnwell
