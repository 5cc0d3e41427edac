#include "FanOutTestSupport.h"

#include "watchers/AsyncSteps.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace tarnwell::testing {

namespace {

template <typename T> QFuture<T> ready(T value) {
    return QtFuture::makeReadyFuture(std::move(value));
}

} // namespace

DetectedModel makeModel(const QString& id, Runtime runtime, bool loaded, std::optional<quint64> loadedSize) {
    DetectedModel model;
    model.id = id;
    model.name = id.section(QLatin1Char('/'), 1);
    if (model.name.isEmpty())
        model.name = id;
    model.runtime = runtime;
    model.isLoaded = loaded;
    if (loaded)
        model.loadedSizeBytes = loadedSize;
    return model;
}

EngineSnapshot makeSnapshot(QList<DetectedModel> models, const QDateTime& capturedAt) {
    EngineSnapshot snapshot;
    snapshot.models = std::move(models);
    snapshot.capturedAt = capturedAt;
    snapshot.monitoringStartedAt = capturedAt.addDays(-1);
    return snapshot;
}

LiveStateRig::LiveStateRig(const QDateTime& start)
    : clock(start), activity({source, prefs, clock, power, idle, thermal, systemMemory, disk},
                             new FakeContinuousTimer(clock)) {}

void LiveStateRig::sample(const QList<DetectedModel>& models) {
    QFuture<void> done = activity.sampleOnce();
    source.deliver(makeSnapshot(models, clock.now()));
    spinUntil([&] { return done.isFinished(); });
}

QFuture<void> PendingFutures::make() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    pending_.push_back(promise);
    return promise->future();
}

bool PendingFutures::finishOldest() {
    if (pending_.empty())
        return false;
    auto promise = pending_.front();
    pending_.pop_front();
    promise->finish();
    return true;
}

QFuture<bool> RecordingNotifier::requestAuthorization() {
    ++authorizationRequests;
    if (log)
        log->append(QStringLiteral("authorize"));
    return ready(true);
}

QFuture<void> RecordingNotifier::deliver(const AlertNotification& notification) {
    delivered.append(notification);
    if (log)
        log->append(QStringLiteral("deliver ") + notification.identifier);
    return holdDeliveries ? heldDeliveries.make() : finishedFuture();
}

QFuture<void> RecordingBudgetNotifier::notify(const BudgetWarning& warning) {
    warnings.append(warning);
    if (log)
        log->append(QStringLiteral("budget"));
    return finishedFuture();
}

PrimaryModelAction RecordingActionService::primaryAction(const DetectedModel& model) const {
    return model.isLoaded ? PrimaryModelAction::unload : PrimaryModelAction::none;
}

QFuture<ActionOutcome> RecordingActionService::unload(const DetectedModel& model) {
    unloadedNames.append(model.name);
    if (log)
        log->append(QStringLiteral("unload ") + model.name);
    if (!holdUnloads)
        return ready(unloadOutcome);
    auto promise = std::make_shared<QPromise<ActionOutcome>>();
    promise->start();
    held_.push_back(promise);
    return promise->future();
}

bool RecordingActionService::finishOldestUnload() {
    if (held_.empty())
        return false;
    auto promise = held_.front();
    held_.pop_front();
    promise->addResult(unloadOutcome);
    promise->finish();
    return true;
}

QFuture<ActionOutcome> RecordingActionService::quit(const DetectedModel&) {
    return ready(ActionOutcome::unsupported(QStringLiteral("not in this test")));
}

QFuture<ActionOutcome> RecordingActionService::reveal(const DetectedModel&) {
    return ready(ActionOutcome::unsupported(QStringLiteral("not in this test")));
}

QFuture<TrashOutcome> RecordingActionService::trash(const QList<DetectedModel>&) {
    return ready(TrashOutcome{});
}

MemoryGuardAssessment makeAssessment(MemoryGuardState state, const QString& modelID, Runtime runtime) {
    MemoryGuardAssessment assessment;
    assessment.state = state;
    if (state == MemoryGuardState::watching)
        return assessment;
    MemoryGuardSubject subject;
    subject.modelID = modelID;
    subject.modelName = modelID.section(QLatin1Char('/'), 1);
    subject.runtime = runtime;
    subject.pid = 4242;
    subject.footprintBytes = 14ull << 30;
    assessment.subject = subject;
    assessment.reasons = {QStringLiteral("Footprint grew by 3 GB in 2 minutes.")};
    assessment.recommendedActionHint =
        runtime == Runtime::ollama ? MemoryGuardActionHint::unloadAvailable : MemoryGuardActionHint::quitOnly;
    return assessment;
}

void spinUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!done())
        qFatal("condition not met in time");
}

} // namespace tarnwell::testing
