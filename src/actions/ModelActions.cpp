/*
 * Words how actions on models ended, and supplies a service that carries none of them out.
 * Factories pair an outcome kind with the sentence for the user, and the queries look at the kind
 * alone. A move to the Trash gathers ids and failures, from which its one-line result is worded on
 * demand. The service keeps no state and answers with futures that are already finished.
 */
#include "actions/ModelActions.h"

#include "telemetry/analytics/AnalyticsEvent.h"
#include "ui/SharedTexts.h"

#include <QFuture>

namespace tarnwell {

namespace {

QString models(qsizetype count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" model") : QStringLiteral(" models"));
}

} // namespace

// ModelActions.h only declares the enum, so code without the telemetry header needs these
// factories and queries to make or test a kind.
ActionOutcome ActionOutcome::succeeded(QString message) {
    return {ModelActionOutcomeKind::succeeded, std::move(message)};
}
ActionOutcome ActionOutcome::failed(QString message) {
    return {ModelActionOutcomeKind::failed, std::move(message)};
}
ActionOutcome ActionOutcome::unsupported(QString message) {
    return {ModelActionOutcomeKind::unsupported, std::move(message)};
}
bool ActionOutcome::isSucceeded() const {
    return kind == ModelActionOutcomeKind::succeeded;
}
bool ActionOutcome::isFailed() const {
    return kind == ModelActionOutcomeKind::failed;
}
bool ActionOutcome::isUnsupported() const {
    return kind == ModelActionOutcomeKind::unsupported;
}

QString TrashOutcome::summary() const {
    const qsizetype moved = trashedIDs.size();
    const qsizetype failed = failures.size();
    if (moved == 0 && failed == 0)
        return QStringLiteral("Nothing was selected to move.");
    if (moved == 0)
        return QStringLiteral("Couldn't move ") + models(failed) + QStringLiteral(" to the Trash.");
    // A partial move leaves out the freed size: 2 moved and 1 failed gives "Moved 2 models to the
    // Trash · 1 couldn't be moved".
    if (failed > 0)
        return QStringLiteral("Moved ") + models(moved) + QStringLiteral(" to the Trash \u00b7 ") +
               QString::number(failed) + QStringLiteral(" couldn't be moved");
    return QStringLiteral("Moved ") + models(moved) + QStringLiteral(" to the Trash \u00b7 freed ") +
           formatMemoryBytes(freedBytes);
}

NoopModelActionService& NoopModelActionService::shared() {
    // C++ makes a local static once even when threads race here; callers borrow it and must not
    // delete it.
    static NoopModelActionService service;
    return service;
}

PrimaryModelAction NoopModelActionService::primaryAction(const DetectedModel& model) const {
    return model.isLoaded ? PrimaryModelAction::unload : PrimaryModelAction::none;
}

QFuture<ActionOutcome> NoopModelActionService::unload(const DetectedModel&) {
    return QtFuture::makeReadyFuture(ActionOutcome::unsupported(notAvailable));
}

QFuture<ActionOutcome> NoopModelActionService::quit(const DetectedModel&) {
    return QtFuture::makeReadyFuture(ActionOutcome::unsupported(notAvailable));
}

QFuture<ActionOutcome> NoopModelActionService::reveal(const DetectedModel&) {
    return QtFuture::makeReadyFuture(ActionOutcome::unsupported(notAvailable));
}

QFuture<TrashOutcome> NoopModelActionService::trash(const QList<DetectedModel>& models) {
    TrashOutcome outcome;
    // One failure per model keeps summary() right: 3 models read "Couldn't move 3 models to the
    // Trash.", an empty list "Nothing was selected to move."
    for (const DetectedModel& model : models)
        outcome.failures.append({model.id, model.name, notAvailable});
    return QtFuture::makeReadyFuture(outcome);
}

} // namespace tarnwell
