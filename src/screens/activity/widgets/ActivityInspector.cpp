#include "screens/activity/widgets/ActivityInspector.h"

#include "actions/ModelActions.h"
#include "platform/Async.h"
#include "platform/Clock.h"
#include "screens/activity/MemoryBreakdown.h"
#include "screens/activity/widgets/MemorySections.h"
#include "screens/activity/widgets/OwnerAttributionContent.h"
#include "screens/kit/widgets/InspectorPieces.h"
#include "ui/SharedTexts.h"
#include "ui/widgets/DesignFont.h"

#include <QVBoxLayout>

namespace tarnwell {

namespace {

constexpr std::array<InspectorAction, 3> allActions{InspectorAction::unload, InspectorAction::quit,
                                                    InspectorAction::reveal};

int indexOf(InspectorAction action) {
    return static_cast<int>(action);
}

// Setting a label's text drops what the user selected in it, so a text that did not change is left be.
void showText(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

// A card with a dot and a line of text: the memory guard's state and the model's status.
InspectorCard* dotCard(StatusDot*& dot, PaletteLabel*& text, const QFont& font) {
    auto* card = new InspectorCard;
    dot = new StatusDot(8, &Palette::text3);
    text = new PaletteLabel(QString(), font, &Palette::text2, true);
    card->row()->addWidget(dot, 0, Qt::AlignVCenter);
    card->row()->addWidget(text, 1);
    return card;
}

} // namespace

ActivityInspector::ActivityInspector(ModelActionService& actions, AnalyticsTracking& analytics, const Clock& clock,
                                     UrlOpener& urlOpener, const QString& homePath, QWidget* parent)
    : InspectorPane(QStringLiteral("Select a model"), QStringLiteral("Its memory breakdown and activity appear here."),
                    parent),
      actions_(actions), analytics_(analytics), clock_(clock), urlOpener_(urlOpener), homePath_(homePath) {
    buildModelView();
    refresh();
}

void ActivityInspector::setInputs(const Inputs& inputs) {
    if (inputs == inputs_ && hasShown_)
        return;
    inputs_ = inputs;
    // The action state follows the shown model; while the model is gone from the list the pane keeps it.
    if (inputs_.row)
        state_.show(inputs_.row->id);
    refresh();
}

void ActivityInspector::runAction(InspectorAction action) {
    if (!inputs_.row)
        return;
    const std::optional<InspectorActionState::Ticket> ticket = state_.begin();
    if (!ticket)
        return;
    const DetectedModel model = inputs_.row->model;
    refresh();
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
            refresh();
    });
}

QList<InspectorActionButton*> ActivityInspector::actionButtons() const {
    QList<InspectorActionButton*> shown;
    if (!modelView())
        return shown;
    for (const InspectorAction action : shownActions_)
        shown.append(buttons_[indexOf(action)]);
    return shown;
}

QWidget* ActivityInspector::modelView() const {
    return shownView();
}

void ActivityInspector::refresh() {
    hasShown_ = true;
    if (!inputs_.row) {
        showEmptyState();
        return;
    }
    showModel(*inputs_.row);
    showView(view_);
}

void ActivityInspector::buildModelView() {
    // Ours until the pane first shows it.
    view_ = new QWidget(this);
    view_->hide();
    QVBoxLayout* stack = makeInspectorColumn(view_);

    QVBoxLayout* header = addInspectorStack(stack, 4);
    title_ = makeInspectorTitle(QString());
    header->addWidget(title_);
    subtitle_ = new PaletteLabel(QString(), designFont(12), &Palette::text2, true);
    header->addWidget(subtitle_);

    guardCard_ = dotCard(guardDot_, guardText_, designFont(12.5, QFont::Medium));
    stack->addWidget(guardCard_);

    actionsStack_ = addInspectorStack(stack, 8);
    for (const InspectorAction action : allActions) {
        auto* button = new InspectorActionButton(QString(), QString(), false);
        connect(button, &QAbstractButton::clicked, this, [this, action] { runAction(action); });
        button->hide();
        buttons_[indexOf(action)] = button;
        actionsStack_->addWidget(button);
    }
    note_ = new PaletteLabel(QString(), designFont(11), &Palette::text3, true);
    actionsStack_->addWidget(note_);
    outcomeLine_ = new QWidget;
    auto* outcomeRow = new QHBoxLayout(outcomeLine_);
    outcomeRow->setContentsMargins(0, 2, 0, 0);
    outcomeRow->setSpacing(6);
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 1, 0, 0);
    outcomeSymbol_ = new SymbolIcon(QStringLiteral("info.circle"), 11, &Palette::text3);
    iconColumn->addWidget(outcomeSymbol_);
    iconColumn->addStretch(1);
    outcomeRow->addLayout(iconColumn);
    outcomeText_ = new PaletteLabel(QString(), designFont(12), &Palette::text2, true);
    outcomeRow->addWidget(outcomeText_, 1);
    actionsStack_->addWidget(outcomeLine_);

    stack->addWidget(dotCard(statusDot_, statusText_, designFont(12.5)));

    advice_ = new InspectorNoteCard(QStringLiteral("lightbulb"), QString());
    stack->addWidget(advice_);

    memory_ = new MemoryBreakdownSection;
    stack->addWidget(memory_);

    recent_ = new RecentMemorySection;
    stack->addWidget(recent_);

    QVBoxLayout* usedBy = addInspectorStack(stack, 6);
    usedBy->addWidget(new InspectorSectionHeader(QStringLiteral("Used by"), MemoryFigureSource::estimated));
    owner_ = new OwnerAttributionContent(std::nullopt, DetectedModel(), urlOpener_, homePath_);
    usedBy->addWidget(owner_);

    disk_ = new QWidget;
    auto* onDisk = new QVBoxLayout(disk_);
    onDisk->setContentsMargins(0, 0, 0, 0);
    onDisk->setSpacing(6);
    onDisk->addWidget(new InspectorSectionHeader(QStringLiteral("On disk"), MemoryFigureSource::measured));
    size_ = new InspectorValueRow(QStringLiteral("Size"), QString());
    onDisk->addWidget(size_);
    format_ = new InspectorValueRow(QStringLiteral("Format"), QString());
    onDisk->addWidget(format_);
    path_ = new InspectorPathText(QString());
    onDisk->addWidget(path_);
    stack->addWidget(disk_);
    stack->addStretch(1);
}

void ActivityInspector::showModel(const ActivityRow& row) {
    const DetectedModel& model = row.model;
    const QDateTime now = clock_.now();

    title_->setName(model.name);
    showText(subtitle_, inspectorSubtitle(model));

    const std::optional<GuardCard> guard = guardCard(inputs_.guardAssessment, row.id);
    if (guard) {
        guardDot_->setRole(guard->dot);
        showText(guardText_, guard->text);
    }
    guardCard_->setVisible(guard.has_value());

    showActions(row);
    showOutcome();

    statusDot_->setRole(model.isLoaded ? &Palette::okDot : &Palette::text3, model.isLoaded ? 1.0 : 0.4);
    showText(statusText_, lastUseText(model, now));

    const std::optional<AdviceCard> advice = adviceCard(inputs_.guardAssessment, model, now);
    if (advice)
        advice_->setContent(advice->symbol, advice->text);
    advice_->setVisible(advice.has_value());

    if (row.residentBytes)
        memory_->setBreakdown(MemoryBreakdown::estimate(model, *row.residentBytes));
    memory_->setVisible(row.residentBytes.has_value());

    recent_->setSamples(inputs_.samples);
    owner_->setContent(row.ownerAppName, model);

    if (model.diskSize)
        size_->setValue(formatMemoryBytes(model.diskSize));
    size_->setVisible(model.diskSize.has_value());
    format_->setValue(storedValue(model.format));
    if (model.diskPath)
        path_->setPath(*model.diskPath);
    path_->setVisible(model.diskPath.has_value());
    disk_->setVisible(model.diskSize || model.diskPath);
}

void ActivityInspector::showActions(const ActivityRow& row) {
    const InspectorActions actions = inspectorActions(actions_.primaryAction(row.model), row.ownerAppName);
    QList<InspectorAction> order;
    for (const InspectorButtonSpec& spec : actions.buttons) {
        order.append(spec.action);
        buttons_[indexOf(spec.action)]->setLook(spec.symbol, spec.title, spec.isPrimary);
    }
    if (order != shownActions_) {
        // Only the offer changed: the buttons move and show or hide, none is made or deleted.
        for (InspectorActionButton* button : buttons_)
            actionsStack_->removeWidget(button);
        for (qsizetype i = 0; i < order.size(); ++i)
            actionsStack_->insertWidget(int(i), buttons_[indexOf(order[i])]);
        for (const InspectorAction action : allActions)
            buttons_[indexOf(action)]->setVisible(order.contains(action));
        shownActions_ = order;
    }
    for (InspectorActionButton* button : buttons_)
        button->setEnabled(!state_.isWorking());
    if (actions.note)
        showText(note_, *actions.note);
    note_->setVisible(actions.note.has_value());
}

void ActivityInspector::showOutcome() {
    const std::optional<ActionOutcome>& outcome = state_.lastOutcome();
    if (outcome) {
        const OutcomeLine line = outcomeLine(*outcome);
        outcomeSymbol_->setSymbol(line.symbol, line.symbolColor);
        outcomeText_->setRole(line.textColor);
        showText(outcomeText_, line.text);
    }
    outcomeLine_->setVisible(outcome.has_value());
}

} // namespace tarnwell
