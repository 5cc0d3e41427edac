#include "screens/activity/InspectorPresentation.h"

#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsEvent.h"
#include "ui/SharedTexts.h"

#include <QStringList>

#include <cmath>

namespace tarnwell {

QString parameterCountText(qint64 count) {
    if (count < 1'000'000)
        return QString::number(count) + QStringLiteral(" params");
    if (count < 1'000'000'000) {
        const double millions = std::round(static_cast<double>(count) / 1'000'000.0);
        return QString::number(static_cast<qint64>(millions)) + QStringLiteral("M params");
    }
    const double billions = static_cast<double>(count) / 1'000'000'000.0;
    if (billions == std::floor(billions))
        return QString::number(static_cast<qint64>(billions)) + QStringLiteral("B params");
    // asprintf ignores the locale, so the decimal separator is always a point.
    return QString::asprintf("%.1fB params", billions);
}

QString inspectorSubtitle(const DetectedModel& model) {
    QStringList parts{displayName(model.runtime)};
    if (model.quantization && !model.quantization->isEmpty())
        parts.append(*model.quantization);
    if (model.parameterCount && *model.parameterCount > 0)
        parts.append(parameterCountText(*model.parameterCount));
    if (model.contextLength && *model.contextLength > 0)
        parts.append(QString::number(*model.contextLength / 1024) + QStringLiteral("K ctx"));
    return parts.join(QStringLiteral(" \u00b7 "));
}

namespace {

bool hasName(const std::optional<QString>& name) {
    return name && !name->isEmpty();
}

} // namespace

QString quitTitle(const std::optional<QString>& appName) {
    return hasName(appName) ? QStringLiteral("Quit ") + *appName : QStringLiteral("Quit App");
}

QString singleModelUnloadNote(const std::optional<QString>& appName) {
    if (!hasName(appName))
        return QStringLiteral("Tarnwell can't unload this model by itself yet. Quit its app to release the memory.");
    return QStringLiteral("Tarnwell can't unload individual models from ") + *appName + QStringLiteral(" yet. Quit ") +
           *appName + QStringLiteral(" to release this model's memory.");
}

InspectorActions inspectorActions(PrimaryModelAction primary, const std::optional<QString>& ownerAppName) {
    const InspectorButtonSpec reveal{InspectorAction::reveal, QStringLiteral("folder"), revealTitle, false};
    const auto quit = [&](bool isPrimary) {
        return InspectorButtonSpec{InspectorAction::quit, QStringLiteral("power"), quitTitle(ownerAppName), isPrimary};
    };
    switch (primary) {
    case PrimaryModelAction::unload:
        return {{{InspectorAction::unload, QStringLiteral("eject"), unloadTitle, true}, reveal, quit(false)},
                std::nullopt};
    case PrimaryModelAction::quit:
        return {{quit(true), reveal}, singleModelUnloadNote(ownerAppName)};
    case PrimaryModelAction::none:
        break;
    }
    return {{reveal}, std::nullopt};
}

QString guardStateWord(MemoryGuardState state) {
    switch (state) {
    case MemoryGuardState::growing:
        return QStringLiteral("Growing");
    case MemoryGuardState::warning:
        return QStringLiteral("Warning");
    case MemoryGuardState::critical:
        return QStringLiteral("Critical");
    case MemoryGuardState::watching:
        break;
    }
    return QStringLiteral("Watching");
}

std::optional<GuardCard> guardCard(const std::optional<MemoryGuardAssessment>& assessment, const QString& rowID) {
    if (!assessment || !assessment->subject || assessment->subject->modelID != rowID ||
        assessment->state == MemoryGuardState::watching)
        return std::nullopt;
    PaletteRole dot = &Palette::accent;
    if (assessment->state == MemoryGuardState::warning)
        dot = &Palette::warnDot;
    else if (assessment->state == MemoryGuardState::critical)
        dot = &Palette::dangerDot;
    return GuardCard{QStringLiteral("Memory guard: ") + guardStateWord(assessment->state), dot};
}

std::optional<AdviceCard> adviceCard(const std::optional<MemoryGuardAssessment>& assessment,
                                     const DetectedModel& model, const QDateTime& now) {
    if (assessment) {
        if (std::optional<QString> advice = assessment->actionAdvice(model.id))
            return AdviceCard{QStringLiteral("shield.lefthalf.filled"), *advice};
    }
    if (std::optional<QString> sentence = modelStateSentence(model, now))
        return AdviceCard{QStringLiteral("lightbulb"), *sentence};
    return std::nullopt;
}

OutcomeLine outcomeLine(const ActionOutcome& outcome) {
    if (outcome.isFailed())
        return {QStringLiteral("exclamationmark.triangle"), &Palette::danger, &Palette::danger, outcome.message};
    if (outcome.isSucceeded())
        return {QStringLiteral("checkmark.circle"), &Palette::text3, &Palette::text2, outcome.message};
    return {QStringLiteral("info.circle"), &Palette::text3, &Palette::text2, outcome.message};
}

void reportInspectorAction(AnalyticsTracking& analytics, InspectorAction action, const ActionOutcome& outcome) {
    AnalyticsModelAction token = AnalyticsModelAction::reveal;
    if (action == InspectorAction::unload)
        token = AnalyticsModelAction::unload;
    else if (action == InspectorAction::quit)
        token = AnalyticsModelAction::quit;
    analytics.track(AnalyticsEvent::modelAction(token, outcome.kind));
}

void InspectorActionState::show(const QString& modelID) {
    if (modelID == shownModelID_)
        return;
    shownModelID_ = modelID;
    working_.reset();
    lastOutcome_.reset();
}

std::optional<InspectorActionState::Ticket> InspectorActionState::begin() {
    if (working_ || shownModelID_.isEmpty())
        return std::nullopt;
    working_ = nextSerial_++;
    return Ticket{*working_, shownModelID_};
}

bool InspectorActionState::finish(const Ticket& ticket, const ActionOutcome& outcome) {
    // Only the action the working flag stands for may end it; an older one, for this model or another,
    // has been superseded by a change of model.
    if (working_ != ticket.serial || ticket.modelID != shownModelID_)
        return false;
    lastOutcome_ = outcome;
    working_.reset();
    return true;
}

} // namespace tarnwell
