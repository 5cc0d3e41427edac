#pragma once

#include "actions/ModelActions.h"
#include "monitoring/ActivityModel.h"
#include "platform/UserDefaults.h"
#include "preferences/AppPreferences.h"
#include "watchers/AlertNotifications.h"
#include "watchers/BudgetController.h"
#include "watchers/MemoryGrowthGuard.h"

#include "MonitoringFakes.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

namespace tarnwell::testing {

// A loaded (or listed) model of the given runtime.
DetectedModel makeModel(const QString& id, Runtime runtime = Runtime::ollama, bool loaded = true,
                        std::optional<quint64> loadedSize = 1'000'000'000);
EngineSnapshot makeSnapshot(QList<DetectedModel> models, const QDateTime& capturedAt);

// The live state over faked seams; its scans come from the test.
struct LiveStateRig {
    explicit LiveStateRig(const QDateTime& start = QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::LocalTime));

    // One sample of these models, captured now, applied to the end (the sample callback included).
    void sample(const QList<DetectedModel>& models);

    InMemoryUserDefaults defaults;
    AppPreferences prefs{defaults};
    FakeClock clock;
    FakeSnapshotSource source;
    FakePower power;
    FakeIdle idle;
    FakeThermal thermal;
    FakeSystemMemory systemMemory;
    FakeDiskUsage disk;
    ActivityModel activity;
};

// A future that finishes when the test says so.
class PendingFutures {
public:
    QFuture<void> make();
    // Finishes the oldest; false when none is pending.
    bool finishOldest();
    size_t size() const { return pending_.size(); }

private:
    std::deque<std::shared_ptr<QPromise<void>>> pending_;
};

// Records what a watcher asks of its notifier. Deliveries finish at once unless `holdDeliveries` is
// set, in which case they wait in `heldDeliveries`.
class RecordingNotifier : public AlertNotifying {
public:
    QFuture<bool> requestAuthorization() override;
    QFuture<void> deliver(const AlertNotification& notification) override;

    int authorizationRequests = 0;
    QList<AlertNotification> delivered;
    bool holdDeliveries = false;
    PendingFutures heldDeliveries;
    // Where every call is also written ("authorize", "deliver <identifier>").
    QStringList* log = nullptr;
};

// Records the budget warnings that fell due.
class RecordingBudgetNotifier : public BudgetWarningNotifying {
public:
    QFuture<void> notify(const BudgetWarning& warning) override;
    QList<BudgetWarning> warnings;
    QStringList* log = nullptr;
};

// An action service that records the unloads asked of it and answers with `unloadOutcome`, at once or,
// with `holdUnloads`, when the test finishes them.
class RecordingActionService : public ModelActionService {
public:
    PrimaryModelAction primaryAction(const DetectedModel& model) const override;
    QFuture<ActionOutcome> unload(const DetectedModel& model) override;
    QFuture<ActionOutcome> quit(const DetectedModel& model) override;
    QFuture<ActionOutcome> reveal(const DetectedModel& model) override;
    QFuture<TrashOutcome> trash(const QList<DetectedModel>& models) override;

    // Finishes the oldest held unload with `unloadOutcome`.
    bool finishOldestUnload();

    QStringList unloadedNames;
    ActionOutcome unloadOutcome = ActionOutcome::succeeded(QStringLiteral("Unloaded"));
    bool holdUnloads = false;
    QStringList* log = nullptr;

private:
    std::deque<std::shared_ptr<QPromise<ActionOutcome>>> held_;
};

// Answers every pass with the assessment the test puts in `next`, and records the time of each pass.
class ScriptedAssessor : public MemoryGrowthGuardAssessing {
public:
    struct Script {
        MemoryGuardAssessment next;
        QList<QDateTime> passes;
    };
    explicit ScriptedAssessor(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    MemoryGuardAssessment assess(const std::optional<EngineSnapshot>&, const EngineSnapshot&,
                                 const QDateTime& now) override {
        script_->passes.append(now);
        return script_->next;
    }

private:
    std::shared_ptr<Script> script_;
};

// An assessment of one model.
MemoryGuardAssessment makeAssessment(MemoryGuardState state, const QString& modelID,
                                     Runtime runtime = Runtime::ollama);

// Runs queued work until `done` or the time runs out; fails the program when it runs out.
void spinUntil(const std::function<bool()>& done, int timeoutMs = 10000);

} // namespace tarnwell::testing
