#include "onboarding/OnboardingFlowController.h"

#include "monitoring/ActivityModel.h"
#include "platform/Clock.h"
#include "platform/ContinuousTimer.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsRuntimeFamily.h"

#include <QPointer>

#include <cmath>

namespace tarnwell {

OnboardingFlowController::OnboardingFlowController(const ActivityModel& activity, AnalyticsTracking& analytics,
                                                   const Clock& clock, TimerFactory makeTimer,
                                                   std::function<void()> onComplete, QObject* parent)
    : QObject(parent), activity_(activity), analytics_(analytics), clock_(clock), makeTimer_(std::move(makeTimer)),
      onComplete_(std::move(onComplete)) {}

void OnboardingFlowController::appear() {
    if (didTrackStart_)
        return;
    didTrackStart_ = true;
    analytics_.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::onboardingStarted));
    analytics_.track(AnalyticsEvent::onboardingStepShown(analyticsStep(step_)));
    if (step_ == OnboardingStep::scanning)
        scanStartedAt_ = clock_.monotonic();
}

void OnboardingFlowController::getStarted() { setStep(OnboardingStep::permission); }

void OnboardingFlowController::leavePermission() { setStep(OnboardingStep::scanning); }

void OnboardingFlowController::scanComplete() {
    // Both reads below see the same snapshot: this runs on the main thread, where samples land.
    const EngineSnapshot& snapshot = activity_.snapshot();
    if (!didTrackScan_) {
        didTrackScan_ = true;
        analytics_.track(AnalyticsEvent::onboardingScanFinished(analyticsRuntimeDistinctCount(snapshot),
                                                                snapshot.models.size(),
                                                                scanSeconds(scanStartedAt_, clock_.monotonic())));
    }
    // Not guarded by the finish: a wait that runs out after "Skip setup" still reports the scan.
    setStep(snapshot.apps.isEmpty() && snapshot.models.isEmpty() ? OnboardingStep::empty : OnboardingStep::results);
}

void OnboardingFlowController::leaveResults() { setStep(OnboardingStep::menuBar); }

void OnboardingFlowController::finish() { end(true); }

void OnboardingFlowController::skipSetup() { end(false); }

void OnboardingFlowController::end(bool completed) {
    if (didFinish_)
        return;
    didFinish_ = true;
    analytics_.track(completed ? AnalyticsEvent::plain(AnalyticsEvent::Kind::onboardingCompleted)
                               : AnalyticsEvent::onboardingAbandoned(analyticsStep(step_)));
    // Whoever shows the flow may tear it down from inside the call, so the call runs on a copy.
    const QPointer<OnboardingFlowController> alive(this);
    if (const std::function<void()> complete = onComplete_)
        complete();
    if (alive)
        Q_EMIT finished();
}

void OnboardingFlowController::setStep(OnboardingStep step) {
    if (step == step_)
        return;
    step_ = step;
    if (step == OnboardingStep::scanning)
        scanStartedAt_ = clock_.monotonic();
    analytics_.track(AnalyticsEvent::onboardingStepShown(analyticsStep(step)));
    Q_EMIT stepChanged(step);
}

void OnboardingFlowController::scanningPageShown() {
    if (firstSampleWatch_)
        return;
    // Only a change to true while the page is shown starts a wait; the value found now is no change.
    firstSampleWatch_ = connect(&activity_, &ActivityModel::hasLoadedOnceChanged, this, [this] {
        if (activity_.hasLoadedOnce())
            startSettleWait();
    });
    if (activity_.hasLoadedOnce())
        startSettleWait();
}

void OnboardingFlowController::scanningPageHidden() {
    disconnect(firstSampleWatch_);
    firstSampleWatch_ = {};
}

void OnboardingFlowController::startSettleWait() {
    ContinuousTimer* timer = makeTimer_(this);
    settleTimers_.append(timer);
    connect(timer, &ContinuousTimer::timeout, this, [this, timer] {
        settleTimers_.removeOne(timer);
        timer->deleteLater();
        scanComplete();
        if (deletesWhenSettled_ && settleTimers_.isEmpty())
            deleteLater();
    });
    timer->start(settleDelay);
}

void OnboardingFlowController::outliveOwner(QObject* keeper) {
    // An unfinished flow goes with its owner (the application is quitting mid-way).
    if (!didFinish_ || settleTimers_.isEmpty())
        return;
    // No page is left to start another wait or to hear of a step.
    scanningPageHidden();
    disconnect(this, &OnboardingFlowController::stepChanged, nullptr, nullptr);
    disconnect(this, &OnboardingFlowController::finished, nullptr, nullptr);
    setParent(keeper);
    deletesWhenSettled_ = true;
}

qint64 OnboardingFlowController::scanSeconds(std::optional<std::chrono::nanoseconds> startedAt,
                                             std::chrono::nanoseconds now) {
    if (!startedAt)
        return 0;
    const double seconds = std::chrono::duration<double>(now - *startedAt).count();
    // std::round takes halves away from zero.
    const double rounded = std::round(seconds);
    return rounded < 0 ? 0 : qint64(rounded);
}

} // namespace tarnwell
