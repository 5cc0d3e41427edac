/*
 * Puts the Reclaim Space screen together from a stacked main area, a footer and a confirmation
 * sheet, and keeps them in step with a ReclaimScreenController. User input goes from the widgets
 * to the controller's slots; the controller's signals come back and run refresh functions, which
 * read its state afresh instead of taking it from the signal. refreshContent picks the page,
 * updates the keyed group sections in place, then goes on to the footer and the sheet. shownList_
 * and sheetFilledFrom_ remember what was last shown, so a refresh with the same inputs skips the
 * costly part.
 */
#include "screens/reclaim/widgets/ReclaimScreen.h"

#include "monitoring/ActivityModel.h"
#include "platform/Async.h"
#include "screens/reclaim/ReclaimScreenController.h"
#include "screens/reclaim/ReclaimTexts.h"
#include "screens/reclaim/widgets/ReclaimConfirmationSheet.h"
#include "screens/reclaim/widgets/ReclaimViews.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/KeyedWidgets.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/ScanningIndicator.h"
#include "ui/widgets/SlimScrollBars.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

// Three small four-pointed stars, drawn: the icon themes have no such symbol.
class SparklesIcon : public QWidget {
public:
    explicit SparklesIcon(QWidget* parent) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteOf(this).text3);
        // Each star stays inside the 28 by 28 box: the right tip of the second lies at 22 + 5.5 =
        // 27.5. A larger radius or a shifted centre would be clipped by the widget's edge.
        star(painter, QPointF(11, 16), 10);
        star(painter, QPointF(22, 6.5), 5.5);
        star(painter, QPointF(22.5, 22), 4);
    }

private:
    // Each quarter is one quadratic curve from tip to tip, pulled inwards by a control point on
    // the diagonal. With radius 10 the waist is 2.8, so the first curve runs from (0, -10) by way
    // of (2.8, -2.8) to (10, 0). A larger factor gives a fatter star.
    static void star(QPainter& painter, const QPointF& centre, qreal radius) {
        const qreal waist = radius * 0.28;
        QPainterPath path;
        path.moveTo(centre + QPointF(0, -radius));
        path.quadTo(centre + QPointF(waist, -waist), centre + QPointF(radius, 0));
        path.quadTo(centre + QPointF(waist, waist), centre + QPointF(0, radius));
        path.quadTo(centre + QPointF(-waist, waist), centre + QPointF(-radius, 0));
        path.quadTo(centre + QPointF(-waist, -waist), centre + QPointF(0, -radius));
        painter.drawPath(path);
    }
};

} // namespace

ReclaimScreen::ReclaimScreen(ActivityModel& activity, ModelActionService& actions, AnalyticsTracking& analytics,
                             const Clock& clock, SharedReclaimPlan& plan, QWidget* parent)
    : ReclaimScreen(new ReclaimScreenController(activity, actions, analytics, clock, plan), parent) {}

ReclaimScreen::ReclaimScreen(ActivityModel& activity, ModelActionService& actions, AnalyticsTracking& analytics,
                             const Clock& clock, const UserDefaults& defaults, StoreOwnershipCheck ownership,
                             QWidget* parent)
    : ReclaimScreen(new ReclaimScreenController(activity, actions, analytics, clock, defaults, std::move(ownership)),
                    parent) {}

ReclaimScreen::ReclaimScreen(ReclaimScreenController* controller, QWidget* parent)
    : ScreenContent(parent), controller_(controller) {
    // From here Qt deletes the controller together with the screen; the public constructors that
    // made it keep no pointer of their own.
    controller_->setParent(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* area = new QWidget(this);
    mainArea_ = new QStackedLayout(area);
    scanning_ = new ScanningIndicator(ReclaimScreenController::scanningText, ReclaimScreenController::scanningSymbol, area);
    mainArea_->addWidget(scanning_);

    scroll_ = new QScrollArea(area);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    drawScrollBarsInPalette(scroll_);
    // The rows take the keyboard, and the list scrolls to the one that has it.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* listWidget = new QWidget(scroll_);
    listWidget->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listWidget);
    list_->setContentsMargins(18, 4, 18, 18);
    list_->setSpacing(20);
    // The scroll area never squeezes the list below what its rows need.
    list_->setSizeConstraint(QLayout::SetMinimumSize);
    hero_ = new ReclaimHero(listWidget);
    list_->addWidget(hero_);
    list_->addWidget(new ReclaimPreviewNote(listWidget));
    summary_ = new ReclaimSummaryRow(listWidget);
    list_->addWidget(summary_);
    list_->addStretch(1);
    // The hero, the note and the summary row take layout indexes 0 to 2 and the stretch index 3,
    // so the 3 given here is the place right after the summary row. A fixed widget added above the
    // sections shifts that place.
    sections_ = std::make_unique<KeyedWidgetList>(list_, 3);
    scroll_->setWidget(listWidget);
    // QScrollArea::setWidget turns the widget's background fill on, so it has to be switched off
    // again after that call.
    listWidget->setAutoFillBackground(false);
    mainArea_->addWidget(scroll_);

    emptyState_ = new QWidget(area);
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(24, 24, 24, 24);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(new SparklesIcon(emptyState_), 0, Qt::AlignHCenter);
    empty->addWidget(new PaletteLabel(reclaimtexts::emptyTitle, designFont(13, QFont::DemiBold), &Palette::text2, false,
                                      emptyState_),
                     0, Qt::AlignHCenter);
    auto* message = new PaletteLabel(reclaimtexts::emptyMessage, designFont(12), &Palette::text3, true, emptyState_);
    message->setAlignment(Qt::AlignHCenter);
    empty->addWidget(message);
    // Nothing of the user's to reclaim may still leave other users' models on disk: said, not counted.
    auto* otherUsers = new PaletteLabel(QString(), designFont(12), &Palette::text3, true, emptyState_);
    otherUsers->setAlignment(Qt::AlignHCenter);
    otherUsers->hide();
    emptyOtherUsers_ = otherUsers;
    empty->addWidget(otherUsers);
    empty->addStretch(1);
    mainArea_->addWidget(emptyState_);
    column->addWidget(area, 1);

    // Outside the stacked area, so a change of page leaves the footer in place; refreshContent
    // decides separately whether it shows.
    footer_ = new ReclaimFooter(this);
    column->addWidget(footer_);

    sheet_ = new ReclaimConfirmationSheet(this);
    sheet_->hide();

    connect(footer_, &ReclaimFooter::toggleAllPressed, controller_, &ReclaimScreenController::toggleAll);
    connect(footer_, &ReclaimFooter::moveToTrashPressed, controller_, &ReclaimScreenController::requestMoveToTrash);
    connect(sheet_, &ReclaimConfirmationSheet::cancelPressed, controller_, &ReclaimScreenController::cancelConfirmation);
    connect(sheet_, &ReclaimConfirmationSheet::confirmPressed, controller_, &ReclaimScreenController::confirmMove);
    // Escape or the window's close button: the sheet closes without an answer.
    connect(sheet_, &QDialog::rejected, controller_, &ReclaimScreenController::dismissConfirmation);

    connect(controller_, &ReclaimScreenController::contentChanged, this, [this] {
        refreshContent();
        // The signal carries no text: a listener asks subtitleOverride, which reads the
        // controller's current subtitle.
        Q_EMIT subtitleOverrideChanged();
    });
    // A new selection changes the ticks, the footer's totals and the sheet's list, but not the
    // groups, so the page and the sections are not gone through again.
    connect(controller_, &ReclaimScreenController::selectionChanged, this, [this] {
        refreshSelection();
        refreshFooter();
        refreshSheet();
    });
    connect(controller_, &ReclaimScreenController::workingChanged, this, [this] {
        refreshFooter();
        refreshSheet();
    });
    connect(controller_, &ReclaimScreenController::outcomeChanged, this, &ReclaimScreen::refreshFooter);
    connect(controller_, &ReclaimScreenController::confirmationChanged, this, &ReclaimScreen::refreshSheet);
    // Must come last: it uses every widget built above. It also fills the screen at once, without
    // waiting for the controller's first signal.
    refreshContent();
}

ReclaimScreen::~ReclaimScreen() = default;

std::optional<QString> ReclaimScreen::subtitleOverride() const {
    return controller_->subtitle();
}

QWidget* ReclaimScreen::shownMainArea() const {
    return mainArea_->currentWidget();
}

QWidget* ReclaimScreen::candidateList() const {
    return scroll_;
}

void ReclaimScreen::showEvent(QShowEvent* event) {
    ScreenContent::showEvent(event);
    // Coming into view, not a window coming back from the taskbar.
    if (!event->spontaneous())
        controller_->appeared();
}

// Picks the page first, then touches the list only if what it shows has changed. The groups are
// fetched once, so the page, the figures, the sections and the footer's visibility all come from
// the same plan.
void ReclaimScreen::refreshContent() {
    const QList<ReclaimGroup> groups = controller_->groups();
    switch (controller_->mainArea(groups)) {
    case ReclaimScreenController::MainArea::scanning:
        mainArea_->setCurrentWidget(scanning_);
        break;
    case ReclaimScreenController::MainArea::candidates:
        mainArea_->setCurrentWidget(scroll_);
        break;
    case ReclaimScreenController::MainArea::empty:
        mainArea_->setCurrentWidget(emptyState_);
        break;
    }
    const bool showsCandidates = controller_->mainArea(groups) == ReclaimScreenController::MainArea::candidates;
    const ReclaimPlanner::OtherUsersModels otherUsers = controller_->otherUsersModels();
    const QString otherUsersLine = reclaimtexts::otherUsersText(otherUsers).value_or(QString());
    emptyOtherUsers_->setText(otherUsersLine);
    emptyOtherUsers_->setVisible(!otherUsersLine.isEmpty());
    std::optional<ShownList> wanted;
    if (showsCandidates)
        wanted = ShownList{groups, controller_->onDiskBytes(), otherUsers};
    // Two empty optionals compare equal, so a screen that stays on the scanning or the empty page
    // leaves here as well. The footer and the sheet are refreshed even so, because they also
    // depend on the selection and the working flag, which ShownList does not hold.
    if (wanted == shownList_) {
        footer_->setVisible(controller_->showsFooter(groups));
        refreshFooter();
        refreshSheet();
        return;
    }
    shownList_ = std::move(wanted);
    // Updated in place: the list keeps its scroll position, and every row whose candidate stays keeps
    // its widget, with the focus, hover or press the user has on it.
    if (showsCandidates) {
        hero_->setFigures(ReclaimPlanner::reclaimableBytes(groups), controller_->onDiskBytes(),
                          ReclaimPlanner::candidateCount(groups), groups, otherUsers);
        summary_->setGroups(groups);
    }
    // Off the candidates page the list is empty, so setKeys gets no keys and the sections of the
    // earlier plan go.
    const QList<ReclaimGroup> shownGroups = showsCandidates ? groups : QList<ReclaimGroup>();
    QStringList keys;
    // The pointers lead into shownGroups, which is const and so never detaches from its storage.
    // They, and the locals the factory below captures by reference, are valid only until this
    // function returns.
    QHash<QString, const ReclaimGroup*> byID;
    for (const ReclaimGroup& group : shownGroups) {
        keys.append(group.id());
        byID.insert(group.id(), &group);
    }
    // Sections built by the factory already hold their new group; this set keeps the loop below
    // from filling them a second time.
    QSet<QString> made;
    sections_->setKeys(keys, [this, &byID, &made](const QString& key) -> QWidget* {
        made.insert(key);
        return new ReclaimGroupSection(*byID.value(key), controller_->selection(),
                                       [this](const QString& id) { controller_->toggle(id); }, scroll_->widget());
    });
    for (const ReclaimGroup& group : shownGroups) {
        if (!made.contains(group.id()))
            sections_->widgetAs<ReclaimGroupSection>(group.id())->setGroup(group, controller_->selection());
    }
    footer_->setVisible(controller_->showsFooter(groups));
    refreshFooter();
    refreshSheet();
}

QList<ReclaimGroupSection*> ReclaimScreen::sections() const {
    QList<ReclaimGroupSection*> sections;
    for (const QString& key : sections_->keys())
        sections.append(sections_->widgetAs<ReclaimGroupSection>(key));
    return sections;
}

void ReclaimScreen::refreshSelection() {
    for (ReclaimGroupSection* section : sections())
        section->setSelection(controller_->selection());
}

// Worked out from the controller on each call with nothing remembered, so it can follow any of the
// signals in any order.
void ReclaimScreen::refreshFooter() {
    footer_->setState(controller_->footer(controller_->groups()), controller_->isWorking(), controller_->lastOutcome());
}

// The one place that opens, fills and closes the sheet. It goes by the controller's state and not
// by what happened, so calling it again without a change does nothing visible.
void ReclaimScreen::refreshSheet() {
    if (!controller_->showsConfirmation()) {
        // Closed by the screen: hidden, not rejected, so no dismissal is reported back.
        if (sheet_->isVisible())
            sheet_->hide();
        // Gives up this screen's hold on the plan, which would otherwise last until the next
        // opening.
        sheetFilledFrom_.reset();
        return;
    }
    const QList<ReclaimGroup> groups = controller_->groups();
    // The plan is compared by identity: a sample whose plan equals the last hands on the last one's list.
    const bool unchanged = sheet_->isVisible() && sheetFilledFrom_ &&
                           sheetFilledFrom_->plan.constData() == groups.constData() &&
                           sheetFilledFrom_->plan.size() == groups.size() &&
                           sheetFilledFrom_->selection == controller_->selection() &&
                           sheetFilledFrom_->isWorking == controller_->isWorking();
    if (!unchanged) {
        sheet_->setContent(ReclaimPlanner::selectedCandidates(controller_->selection(), groups),
                           ReclaimPlanner::selectedBytes(controller_->selection(), groups), controller_->isWorking());
        // The old plan is moved out before the assignment below overwrites it. If this was its
        // last holder, the whole list would otherwise be destroyed right here, on the interface's
        // thread.
        if (sheetFilledFrom_)
            releaseOnWorker(std::move(sheetFilledFrom_->plan));
        // The copy of the groups shares their storage and keeps it alive. That is what makes the
        // address comparison above sound: no later plan can be allocated at the same address and
        // pass for this one.
        sheetFilledFrom_ = SheetInputs{groups, controller_->selection(), controller_->isWorking()};
    }
    // open() returns at once and runs no loop of its own, so later samples still reach this
    // function while the sheet is up. The content is set before this, so the sheet does not appear
    // with an earlier selection.
    if (!sheet_->isVisible())
        sheet_->open();
}

} // namespace tarnwell
