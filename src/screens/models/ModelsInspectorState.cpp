#include "screens/models/ModelsInspectorState.h"

#include "platform/Async.h"
#include "screens/models/ModelTexts.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsEvent.h"
#include "ui/SharedTexts.h"

#include <QStringList>

#include <memory>

namespace tarnwell {

ModelsInspectorContent ModelsInspectorContent::make(const ModelRow& row, const QDateTime& now) {
    const DetectedModel& model = row.model;
    ModelsInspectorContent content;
    content.name = model.name;
    content.subtitleText = subtitle(model);
    content.isLoaded = model.isLoaded;
    content.lastUse = lastUseText(model, now);
    content.owner = OwnerAttribution::of(row.ownerAppName, model);
    content.showsDiskSection = ModelRow::isOnDisk(model);
    if (model.diskSize)
        content.sizeText = formatMemoryBytes(model.diskSize);
    content.formatText = storedValue(model.format);
    content.path = model.diskPath;
    return content;
}

QString ModelsInspectorContent::subtitle(const DetectedModel& model) {
    QStringList parts{displayName(model.runtime)};
    if (model.quantization && !model.quantization->isEmpty())
        parts.append(*model.quantization);
    if (model.parameterCount && *model.parameterCount > 0)
        parts.append(formatParameterCount(model.parameterCount) + QStringLiteral(" params"));
    if (model.contextLength && *model.contextLength > 0)
        parts.append(QString::number(*model.contextLength / 1024) + QStringLiteral("K ctx"));
    return parts.join(QStringLiteral(" \u00b7 "));
}

ModelsOutcomePresentation ModelsOutcomePresentation::make(const ActionOutcome& outcome) {
    if (outcome.isSucceeded())
        return {QStringLiteral("checkmark.circle"), &Palette::text2, outcome.message};
    return {QStringLiteral("info.circle"), &Palette::text3, outcome.message};
}

ModelsInspectorState::ModelsInspectorState(ModelActionService& actions, AnalyticsTracking& analytics,
                                           QObject* parent)
    : QObject(parent), actions_(actions), analytics_(analytics) {}

void ModelsInspectorState::setRow(const std::optional<ModelRow>& row) {
    if (row == row_)
        return;
    // Only a move from one shown model to another resets; the empty state carries no reset.
    if (row && row_ && row->id != row_->id) {
        setLastOutcome(std::nullopt);
        setWorking(false);
    }
    row_ = row;
    Q_EMIT rowChanged();
}

void ModelsInspectorState::reveal() {
    if (!row_)
        return;
    const DetectedModel model = row_->model;
    runAction([this, model] {
        // The event goes out before the outcome line shows: the continuation runs on this object's
        // thread ahead of runAction's handler, which watches the future it returns.
        auto report = std::make_shared<QPromise<ActionOutcome>>();
        report->start();
        whenFinished(this, actions_.reveal(model), [this, report](const QFuture<ActionOutcome>& done) {
            if (done.resultCount() > 0) {
                const ActionOutcome outcome = done.result();
                analytics_.track(AnalyticsEvent::modelAction(AnalyticsModelAction::reveal, outcome.kind));
                report->addResult(outcome);
            }
            report->finish();
        });
        return report->future();
    });
}

void ModelsInspectorState::runAction(const std::function<QFuture<ActionOutcome>()>& operation) {
    if (isWorking_)
        return;
    setWorking(true);
    whenFinished(this, operation(), [this](const QFuture<ActionOutcome>& done) {
        if (done.resultCount() > 0)
            setLastOutcome(done.result());
        setWorking(false);
    });
}

void ModelsInspectorState::setLastOutcome(const std::optional<ActionOutcome>& outcome) {
    if (outcome == lastOutcome_)
        return;
    lastOutcome_ = outcome;
    Q_EMIT lastOutcomeChanged();
}

void ModelsInspectorState::setWorking(bool working) {
    if (working == isWorking_)
        return;
    isWorking_ = working;
    Q_EMIT isWorkingChanged();
}

} // namespace tarnwell
