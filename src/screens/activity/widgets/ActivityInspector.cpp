#include "screens/activity/widgets/ActivityInspector.h"

#include "platform/Async.h"
#include "platform/Clock.h"
#include "screens/activity/MemoryBreakdown.h"
#include "screens/activity/widgets/InspectorPieces.h"
#include "screens/activity/widgets/OwnerAttributionContent.h"
#include "ui/SharedTexts.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "watchers/ModelActions.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QFontDatabase>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

// A file path in small monospaced type over at most two lines, shortened in the middle so that both
// its start and its file name stay visible.
class PathText : public QWidget {
public:
    explicit PathText(const QString& path, QWidget* parent = nullptr) : QWidget(parent), path_(path) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(11);
        setFont(font);
        setToolTip(path);
        setAccessibleName(path);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(2 * fontMetrics().lineSpacing());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(paletteOf(this).text3);
        // Two lines' worth of characters, less a little for where the break falls.
        const QString shown = fontMetrics().elidedText(path_, Qt::ElideMiddle,
                                                       2 * width() - fontMetrics().averageCharWidth() * 2);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        painter.drawText(QRectF(rect()), shown, option);
    }

private:
    QString path_;
};

QVBoxLayout* addStack(QVBoxLayout* parent, int spacing) {
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    parent->addLayout(stack);
    return stack;
}

QWidget* dotCard(PaletteRole dotRole, qreal dotOpacity, const QString& text, const QFont& font) {
    auto* card = new InspectorCard;
    card->row()->addWidget(new StatusDot(8, dotRole, dotOpacity), 0, Qt::AlignVCenter);
    card->row()->addWidget(new PaletteLabel(text, font, &Palette::text2), 1);
    return card;
}

} // namespace

ActivityInspector::ActivityInspector(ModelActionService& actions, AnalyticsTracking& analytics, const Clock& clock,
                                     UrlOpener& urlOpener, const QString& homePath, QWidget* parent)
    : QWidget(parent), actions_(actions), analytics_(analytics), clock_(clock), urlOpener_(urlOpener),
      homePath_(homePath), faces_(new QStackedLayout), emptyState_(new QWidget), scroll_(new QScrollArea) {
    setFixedWidth(paneWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(24, 24, 24, 24);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(new SymbolIcon(QStringLiteral("sidebar.right"), 26, &Palette::text3), 0, Qt::AlignHCenter);
    auto* title = new PaletteLabel(QStringLiteral("Select a model"), designFont(13, QFont::DemiBold), &Palette::text2);
    title->setAlignment(Qt::AlignCenter);
    empty->addWidget(title);
    auto* detail = new PaletteLabel(QStringLiteral("Its memory breakdown and activity appear here."), designFont(12),
                                    &Palette::text3, true);
    detail->setAlignment(Qt::AlignCenter);
    empty->addWidget(detail);
    empty->addStretch(1);

    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);

    // The leading hairline is painted by the pane; its content starts just after it.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(1, 0, 0, 0);
    frame->addLayout(faces_);
    faces_->addWidget(emptyState_);
    faces_->addWidget(scroll_);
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

bool ActivityInspector::showsEmptyState() const {
    return faces_->currentWidget() == emptyState_;
}

QList<InspectorActionButton*> ActivityInspector::actionButtons() const {
    if (!modelView())
        return {};
    return modelView()->findChildren<InspectorActionButton*>();
}

QWidget* ActivityInspector::modelView() const {
    return showsEmptyState() ? nullptr : scroll_->widget();
}

void ActivityInspector::rebuild() {
    hasBuilt_ = true;
    if (!inputs_.row) {
        faces_->setCurrentWidget(emptyState_);
        return;
    }
    const int scrolled = scroll_->verticalScrollBar()->value();
    // A button of the old view may be the one whose click brought us here: it goes once the click is over.
    if (QWidget* old = scroll_->takeWidget())
        old->deleteLater();
    scroll_->setWidget(buildModelView(*inputs_.row));
    faces_->setCurrentWidget(scroll_);
    scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget* ActivityInspector::buildModelView(const ActivityRow& row) {
    const DetectedModel& model = row.model;
    const QDateTime now = clock_.now();
    auto* view = new QWidget;
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(18);

    QVBoxLayout* header = addStack(stack, 4);
    QFont nameFont = designFont(16, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    auto* name = new PaletteLabel(model.name, nameFont, &Palette::text, true);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(name);
    header->addWidget(new PaletteLabel(inspectorSubtitle(model), designFont(12), &Palette::text2, true));

    if (const std::optional<GuardCard> guard = guardCard(inputs_.guardAssessment, row.id))
        stack->addWidget(dotCard(guard->dot, 1.0, guard->text, designFont(12.5, QFont::Medium)));

    QVBoxLayout* actionsStack = addStack(stack, 8);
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
        addMemoryBreakdownSection(addStack(stack, 10), MemoryBreakdown::estimate(model, *row.residentBytes));

    addRecentMemorySection(addStack(stack, 8), inputs_.samples);

    QVBoxLayout* usedBy = addStack(stack, 6);
    usedBy->addWidget(new InspectorSectionHeader(QStringLiteral("Used by"), MemoryFigureSource::estimated));
    usedBy->addWidget(new OwnerAttributionContent(row.ownerAppName, model, urlOpener_, homePath_));

    if (model.diskSize || model.diskPath) {
        QVBoxLayout* onDisk = addStack(stack, 6);
        onDisk->addWidget(new InspectorSectionHeader(QStringLiteral("On disk"), MemoryFigureSource::measured));
        if (model.diskSize)
            onDisk->addWidget(new InspectorValueRow(QStringLiteral("Size"), formatMemoryBytes(model.diskSize)));
        onDisk->addWidget(new InspectorValueRow(QStringLiteral("Format"), storedValue(model.format)));
        if (model.diskPath)
            onDisk->addWidget(new PathText(*model.diskPath));
    }
    stack->addStretch(1);
    return view;
}

void ActivityInspector::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.window);
    painter.fillRect(QRect(0, 0, 1, height()), palette.separator);
}

} // namespace tarnwell
