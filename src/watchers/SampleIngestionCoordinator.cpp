#include "watchers/SampleIngestionCoordinator.h"

#include "monitoring/ActivityModel.h"
#include "monitoring/MemoryHistoryStore.h"
#include "platform/Clock.h"
#include "watchers/AlertController.h"
#include "watchers/AsyncSteps.h"
#include "watchers/BatterySaverController.h"
#include "watchers/BudgetController.h"
#include "watchers/MemoryGuardController.h"

#include <QPointer>

namespace tarnwell {

SampleIngestionCoordinator::SampleIngestionCoordinator(Watchers watchers, QObject* parent)
    : QObject(parent), watchers_(std::move(watchers)) {}

SampleIngestionCoordinator::~SampleIngestionCoordinator() {
    // The live watchers are children; they go before the notifiers they point at.
    const QObjectList children = this->children();
    qDeleteAll(children);
}

QFuture<void> SampleIngestionCoordinator::ingest(ActivityModel& activity) {
    // The repeat test and the new sample time are settled before anything waits, so no sample time is
    // passed on twice even when passes interleave.
    const std::optional<QDateTime> sampledAt = activity.lastSampledAt();
    if (sampledAt && lastIngestedAt_ == sampledAt)
        return finishedFuture();
    setLastIngestedAt(sampledAt);

    const EngineSnapshot snapshot = activity.snapshot();
    // The steps read the live state when they run, after the waits before them.
    QPointer<ActivityModel> live(&activity);
    return runInSequence(
        this, {[this, snapshot] { return watchers_.alerts.ingest(snapshot, watchers_.clock.now()); },
               [this, snapshot, live, sampledAt] {
                   if (watchers_.reportOwnerGuesses)
                       watchers_.reportOwnerGuesses(snapshot.models);
                   // Budget and history see only samples whose held total is known.
                   const std::optional<quint64> held = live ? live->memoryHeld() : std::nullopt;
                   if (!held)
                       return finishedFuture();
                   return runInSequence(
                       this,
                       {[this, held] { return watchers_.budget.evaluate(*held, watchers_.clock.now()); },
                        [this, held, live, sampledAt] {
                            if (live && sampledAt && live->hasLoadedOnce())
                                recordHistory(*live, *held, *sampledAt);
                            return finishedFuture();
                        }});
               },
               [this, snapshot] { return watchers_.batterySaver.evaluate(snapshot); },
               [this, snapshot] { return watchers_.memoryGuard.ingest(snapshot, watchers_.clock.now()); }});
}

void SampleIngestionCoordinator::recordHistory(const ActivityModel& activity, quint64 held,
                                               const QDateTime& sampledAt) {
    QList<ModelMemoryReading> readings;
    for (const ActivityRow& row : activity.loadedRows()) {
        if (row.residentBytes)
            readings.append({row.id, row.model.name, *row.residentBytes});
    }
    // Stamped with the sample's own time, never the clock.
    watchers_.history.record(held, readings, sampledAt);
}

void SampleIngestionCoordinator::setLastIngestedAt(const std::optional<QDateTime>& value) {
    const bool same = value == lastIngestedAt_;
    lastIngestedAt_ = value;
    if (!same)
        Q_EMIT lastIngestedAtChanged();
}

} // namespace tarnwell
