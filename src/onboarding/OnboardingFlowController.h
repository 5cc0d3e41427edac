#pragma once

#include "onboarding/OnboardingStep.h"

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace tarnwell {

class ActivityModel;
class AnalyticsTracking;
class Clock;
class ContinuousTimer;

// The rules of the first-run flow: the current step and the fixed road between steps (no way back),
// the step, scan, completion and abandonment events in their order, the end of the first scan with its
// short settle, and the one call of `onComplete`. It starts no scan: sampling already runs, and the flow
// only reads whether the first sample is in and what it found. Stores nothing; the caller of
// `onComplete` records that the onboarding is done. Main thread.
class OnboardingFlowController : public QObject {
    Q_OBJECT

public:
    // How long the scanning page lets the first counts stand before the flow moves on.
    static constexpr std::chrono::milliseconds settleDelay{650};

    // Makes the one-shot timer of one settle wait (live: LiveContinuousTimer, which measures on the
    // monotonic clock, so a change of the wall clock neither shortens nor stretches the wait).
    using TimerFactory = std::function<ContinuousTimer*(QObject* parent)>;

    // Everything must outlive the controller. `onComplete` is called at most once.
    OnboardingFlowController(const ActivityModel& activity, AnalyticsTracking& analytics, const Clock& clock,
                             TimerFactory makeTimer, std::function<void()> onComplete, QObject* parent = nullptr);

    OnboardingStep step() const { return step_; }
    bool isFinished() const { return didFinish_; }

    // The flow came on screen: the first time only, "onboarding_started" and the current step.
    void appear();

    // The pages' actions. Each moves along the road from its own step; from elsewhere it still sets
    // the step it leads to, as the pages only offer them on their own step.
    void getStarted();       // welcome: "Get started"
    void leavePermission();  // permission: "Continue" or "Skip for now", after the page's own event
    void scanComplete();     // scanning: the settle wait ran out
    void leaveResults();     // results: "Show me" or "Later"
    void finish();           // menu bar or empty: "Finish"
    void skipSetup();        // "Skip setup", on every step

    // The scanning page came on screen or left it. While it is on screen, the first sample starts a
    // settle wait (at once when the sample is already in). A wait that has started always ends in one
    // call of scanComplete(), whether or not the page is still shown.
    void scanningPageShown();
    void scanningPageHidden();
    int pendingSettleWaits() const { return int(settleTimers_.size()); }

    // Its owner is going away (the shell removes the flow once it has finished). A settle wait already
    // started still ends in the scan's report, so a finished flow passes to `keeper` until the last wait
    // has run and then deletes itself; otherwise it stays with its owner and goes with it.
    void outliveOwner(QObject* keeper);

    // Whole seconds between the two monotonic readings, halves away from zero, never below 0; 0 when
    // the start is unknown.
    static qint64 scanSeconds(std::optional<std::chrono::nanoseconds> startedAt, std::chrono::nanoseconds now);

Q_SIGNALS:
    void stepChanged(tarnwell::OnboardingStep step);
    // After `onComplete`, when the flow finished or was skipped.
    void finished();

private:
    void setStep(OnboardingStep step);
    void startSettleWait();
    void end(bool completed);

    const ActivityModel& activity_;
    AnalyticsTracking& analytics_;
    const Clock& clock_;
    TimerFactory makeTimer_;
    std::function<void()> onComplete_;

    OnboardingStep step_ = OnboardingStep::welcome;
    std::optional<std::chrono::nanoseconds> scanStartedAt_;
    bool didTrackStart_ = false;
    bool didTrackScan_ = false;
    bool didFinish_ = false;
    QMetaObject::Connection firstSampleWatch_;
    QList<ContinuousTimer*> settleTimers_;
    bool deletesWhenSettled_ = false;
};

} // namespace tarnwell
