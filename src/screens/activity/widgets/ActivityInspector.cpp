#include "screens/activity/widgets/ActivityInspector.h"

#include "platform/Async.h"
#include "platform/Clock.h"
#include "screens/activity/MemoryBreakdown.h"
#include "screens/activity/widgets/MemorySections.h"
#include "screens/activity/widgets/OwnerAttributionContent.h"
#include "screens/kit/widgets/InspectorPieces.h"
#include "ui/SharedTexts.h"
#include "ui/widgets/DesignFont.h"
#include "watchers/ModelActions.h"

#include <QVBoxLayout>

namespace tarnwell {

namespace {

QWidget* dotCard(PaletteRole dotRole, qreal dotOpacity, const QString& text, const QFont& font) {
    auto* card = new InspectorCard;
    card->row()->addWidget(new StatusDot(8, dotRole, dotOpacity), 0, Qt::AlignVCenter);
    card->row()->addWidget(new PaletteLabel(text, font, &Palette::text2), 1);
    return card;
}

} // namespace

ActivityInspector::ActivityInspector(ModelActionService& actions, AnalyticsTracking& analytics, const Clock& clock,
                                     UrlOpener& urlOpener, const QString& homePath, QWidget* parent)
    : InspectorPane(QStringLiteral("Select a model"), QStringLiteral("Its memory breakdown and activity appear here."),
                    parent),
      actions_(actions), analytics_(analytics), clock_(clock), urlOpener_(urlOpener), homePath_(homePath) {
    rebuild();
}

void ActivityInspector::setInputs(const Inputs& inputs) {
    if (inputs == inputs_ && hasBuilt_)
        return;
    inputs_ = inputs;
    // The action state follows the shown model; while the model is gone from the list the pane keeps it.
    if (inputs_.row)
        state_.show(inputs_.row->id);
    rebuild();
}

void ActivityInspector::runAction(InspectorAction action) {
    if (!inputs_.row)
        return;
    const std::optional<InspectorActionState::Ticket> ticket = state_.begin();
    if (!ticket)
        return;
    const DetectedModel model = inputs_.row->model;
    rebuild();
    QFuture<ActionOutcome> future;
    switch (action) {
    case InspectorAction::unload:
        future = actions_.unload(model);
        break;
    case InspectorAction::quit:
        future = actions_.quit(model);
        break;
    case InspectorAction::reveal:
        future = actions_.reveal(model);
        break;
    }
    whenFinished(this, future, [this, action, ticket = *ticket](const QFuture<ActionOutcome>& finished) {
        // The service always answers; a future that ended without a value is a failure all the same.
        const ActionOutcome outcome = finished.resultCount() > 0
                                          ? finished.result()
                                          : ActionOutcome::failed(QStringLiteral("The action didn't finish."));
        reportInspectorAction(analytics_, action, outcome);
        if (state_.finish(ticket, outcome))
            rebuild();
    });
}

QList<InspectorActionButton*> ActivityInspector::actionButtons() const {
    if (!modelView())
        return {};
    return modelView()->findChildren<InspectorActionButton*>();
}

QWidget* ActivityInspector::modelView() const {
    return shownView();
}

void ActivityInspector::rebuild() {
    hasBuilt_ = true;
    if (inputs_.row)
        showView(buildModelView(*inputs_.row));
    else
        showEmptyState();
}

QWidget* ActivityInspector::buildModelView(const ActivityRow& row) {
    const DetectedModel& model = row.model;
    const QDateTime now = clock_.now();
    auto* view = new QWidget;
    QVBoxLayout* stack = makeInspectorColumn(view);

    QVBoxLayout* header = addInspectorStack(stack, 4);
    header->addWidget(makeInspectorTitle(model.name));
    header->addWidget(new PaletteLabel(inspectorSubtitle(model), designFont(12), &Palette::text2, true));

    if (const std::optional<GuardCard> guard = guardCard(inputs_.guardAssessment, row.id))
        stack->addWidget(dotCard(guard->dot, 1.0, guard->text, designFont(12.5, QFont::Medium)));

    QVBoxLayout* actionsStack = addInspectorStack(stack, 8);
    const InspectorActions actions = inspectorActions(actions_.primaryAction(model), row.ownerAppName);
    for (const InspectorButtonSpec& spec : actions.buttons) {
        auto* button = new InspectorActionButton(spec.symbol, spec.title, spec.isPrimary);
        button->setEnabled(!state_.isWorking());
        connect(button, &QAbstractButton::clicked, this, [this, action = spec.action] { runAction(action); });
        actionsStack->addWidget(button);
    }
    if (actions.note)
        actionsStack->addWidget(new PaletteLabel(*actions.note, designFont(11), &Palette::text3, true));
    if (const std::optional<ActionOutcome>& outcome = state_.lastOutcome()) {
        const OutcomeLine line = outcomeLine(*outcome);
        auto* outcomeRow = new QHBoxLayout;
        outcomeRow->setContentsMargins(0, 2, 0, 0);
        outcomeRow->setSpacing(6);
        auto* iconColumn = new QVBoxLayout;
        iconColumn->setContentsMargins(0, 1, 0, 0);
        iconColumn->addWidget(new SymbolIcon(line.symbol, 11, line.symbolColor));
        iconColumn->addStretch(1);
        outcomeRow->addLayout(iconColumn);
        outcomeRow->addWidget(new PaletteLabel(line.text, designFont(12), line.textColor, true), 1);
        actionsStack->addLayout(outcomeRow);
    }

    stack->addWidget(dotCard(model.isLoaded ? &Palette::okDot : &Palette::text3, model.isLoaded ? 1.0 : 0.4,
                             lastUseText(model, now), designFont(12.5)));

    if (const std::optional<AdviceCard> advice = adviceCard(inputs_.guardAssessment, model, now))
        stack->addWidget(new InspectorNoteCard(advice->symbol, advice->text));

    if (row.residentBytes)
        addMemoryBreakdownSection(addInspectorStack(stack, 10), MemoryBreakdown::estimate(model, *row.residentBytes));

    addRecentMemorySection(addInspectorStack(stack, 8), inputs_.samples);

    QVBoxLayout* usedBy = addInspectorStack(stack, 6);
    usedBy->addWidget(new InspectorSectionHeader(QStringLiteral("Used by"), MemoryFigureSource::estimated));
    usedBy->addWidget(new OwnerAttributionContent(row.ownerAppName, model, urlOpener_, homePath_));

    if (model.diskSize || model.diskPath) {
        QVBoxLayout* onDisk = addInspectorStack(stack, 6);
        onDisk->addWidget(new InspectorSectionHeader(QStringLiteral("On disk"), MemoryFigureSource::measured));
        if (model.diskSize)
            onDisk->addWidget(new InspectorValueRow(QStringLiteral("Size"), formatMemoryBytes(model.diskSize)));
        onDisk->addWidget(new InspectorValueRow(QStringLiteral("Format"), storedValue(model.format)));
        if (model.diskPath)
            onDisk->addWidget(new InspectorPathText(*model.diskPath));
    }
    stack->addStretch(1);
    return view;
}

} // namespace tarnwell
