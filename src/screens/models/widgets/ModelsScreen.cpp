#include "screens/models/widgets/ModelsScreen.h"

#include "monitoring/ActivityModel.h"
#include "screens/models/ModelsScreenController.h"
#include "screens/models/widgets/ModelsInspector.h"
#include "screens/kit/widgets/TablePainting.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "screens/models/widgets/ModelsTable.h"
#include "screens/models/widgets/RecentlyRemovedSection.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/ScanningIndicator.h"
#include "ui/widgets/SymbolImage.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

constexpr int removedListMaxHeight = 132;

void paintControlCapsule(QPainter& painter, const QRectF& rect, const QColor& fill, std::optional<QColor> outline) {
    QPainterPath path;
    const QRectF box = rect.adjusted(0.25, 0.25, -0.25, -0.25);
    path.addRoundedRect(box, 7, 7);
    painter.fillPath(path, fill);
    if (outline) {
        painter.setPen(QPen(*outline, 0.5));
        painter.drawPath(path);
    }
}

// One filter chip: accent-filled when selected, sunken and outlined otherwise; no count.
class FilterChip : public QAbstractButton {
public:
    FilterChip(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Sized for the heavier weight so a chip does not change width when selected.
        const QFontMetrics metrics(designFont(12, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()) + 22, metrics.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = paletteOf(this);
        const bool selected = isChecked();
        paintControlCapsule(painter, QRectF(rect()), selected ? palette.accent : palette.sunken,
                            selected ? std::nullopt : std::optional<QColor>(faded(palette.controlBorder, 0.5)));
        painter.setFont(designFont(12, selected ? QFont::DemiBold : QFont::Medium));
        painter.setPen(selected ? QColor(Qt::white) : palette.text2);
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (showsFocusRing(this))
            paintFocusRing(painter, this, QRectF(rect()), 7, palette.window, selected ? palette.accent : palette.sunken);
    }
};

// The sort menu's button: arrows and "Sort: Size" on a sunken outlined capsule, no menu indicator.
class SortButton : public QToolButton {
public:
    explicit SortButton(QWidget* parent) : QToolButton(parent) {
        setPopupMode(QToolButton::InstantPopup);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(designFont(12, QFont::Medium));
        return {11 + 10 + 5 + metrics.horizontalAdvance(text()) + 11, metrics.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = paletteOf(this);
        paintControlCapsule(painter, QRectF(rect()), palette.sunken, faded(palette.controlBorder, 0.5));
        const QRectF symbol(11, 0, 10, height());
        if (!drawSymbol(painter, QStringLiteral("arrow.up.arrow.down"), symbol, 10, palette.text2, devicePixelRatioF()))
            paintArrows(painter, symbol, palette.text2);
        painter.setFont(designFont(12, QFont::Medium));
        painter.setPen(palette.text2);
        painter.drawText(QRectF(symbol.right() + 5, 0, width() - symbol.right() - 5, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
        if (showsFocusRing(this))
            paintFocusRing(painter, this, QRectF(rect()), 7, palette.window, palette.sunken);
    }

private:
    // An up arrow beside a down arrow, for themes without a sort symbol.
    static void paintArrows(QPainter& painter, const QRectF& box, const QColor& color) {
        const qreal top = box.center().y() - 4.5;
        const qreal bottom = box.center().y() + 4.5;
        painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal left = box.left() + 2.5;
        const qreal right = box.right() - 2.5;
        painter.drawLine(QPointF(left, top), QPointF(left, bottom));
        painter.drawPolyline(QPolygonF({QPointF(left - 2, top + 2), QPointF(left, top), QPointF(left + 2, top + 2)}));
        painter.drawLine(QPointF(right, top), QPointF(right, bottom));
        painter.drawPolyline(
            QPolygonF({QPointF(right - 2, bottom - 2), QPointF(right, bottom), QPointF(right + 2, bottom - 2)}));
    }
};

// A symbol over a title, centred in all the space it gets.
class EmptyStateView : public QWidget {
public:
    explicit EmptyStateView(QWidget* parent) : QWidget(parent) {
        symbol_ = new QLabel(this);
        symbol_->setFixedSize(28, 28);
        title_ = new QLabel(this);
        title_->setTextFormat(Qt::PlainText);
        title_->setFont(designFont(13));
        title_->setAlignment(Qt::AlignCenter);
        auto* column = new QVBoxLayout(this);
        column->setSpacing(10);
        column->addStretch(1);
        column->addWidget(symbol_, 0, Qt::AlignHCenter);
        column->addWidget(title_, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    void show(const ModelsScreenController::EmptyState& state) {
        state_ = state;
        refresh();
    }
    QString title() const { return title_->text(); }
    void refresh() {
        const Palette& palette = paletteOf(this);
        symbol_->setPixmap(symbolPixmap(state_.symbol, 28, palette.text3, devicePixelRatioF()));
        title_->setText(state_.title);
        setLabelColor(title_, palette.text2);
    }

private:
    ModelsScreenController::EmptyState state_;
    QLabel* symbol_;
    QLabel* title_;
};

} // namespace

ModelsScreen::ModelsScreen(ActivityModel& activity, ModelActionService& actions, AnalyticsTracking& analytics,
                           const Clock& clock, UrlOpener& urlOpener, QWidget* parent)
    : ScreenContent(parent), controller_(new ModelsScreenController(activity, analytics, this)),
      sortButton_(new SortButton(this)), scanning_(new ScanningIndicator(ModelsScreenController::scanningText,
                                                                         ModelsScreenController::scanningSymbol, this)),
      emptyState_(new EmptyStateView(this)), table_(new ModelsTable(clock, ModelsTableWidths{}, this)),
      removed_(new RecentlyRemovedSection(clock, removedListMaxHeight, this)),
      inspector_(new ModelsInspector(actions, analytics, clock, urlOpener, this)) {
    // The toolbar: the chips, a spring, the sort menu.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(18, 2, 18, 12);
    toolbar->setSpacing(10);
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(6);
    for (ModelFilter filter : allModelFilters) {
        auto* chip = new FilterChip(chipTitle(filter), this);
        connect(chip, &QAbstractButton::clicked, this, [this, filter] {
            controller_->setFilter(filter);
            refreshChips(); // a click on the current chip would otherwise uncheck it
        });
        chips_.insert(filter, chip);
        chipRow->addWidget(chip);
    }
    toolbar->addLayout(chipRow);
    toolbar->addStretch(1);
    toolbar->addWidget(sortButton_);

    auto* menu = new QMenu(sortButton_);
    menu->addSection(ModelsScreenController::sortMenuTitle);
    auto* group = new QActionGroup(menu);
    for (ModelsSort sort : allModelsSorts) {
        QAction* item = menu->addAction(menuLabel(sort));
        item->setCheckable(true);
        item->setData(rawValue(sort));
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, sort] { controller_->setSort(sort); });
    }
    sortButton_->setMenu(menu);

    // The table area and, under it, the recently removed models.
    auto* tableHost = new QWidget(this);
    tableArea_ = new QStackedLayout(tableHost);
    tableArea_->addWidget(scanning_);
    tableArea_->addWidget(emptyState_);
    tableArea_->addWidget(table_);
    auto* leftColumn = new QVBoxLayout;
    leftColumn->setSpacing(0);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(tableHost, 1);
    leftColumn->addWidget(removed_);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->setContentsMargins(0, 0, 0, 0);
    body->addLayout(leftColumn, 1);
    body->addWidget(inspector_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(toolbar);
    column->addLayout(body, 1);

    connect(table_, &ModelsTable::rowClicked, controller_, &ModelsScreenController::selectRow);
    connect(controller_, &ModelsScreenController::contentChanged, this, &ModelsScreen::refreshContent);
    connect(controller_, &ModelsScreenController::filterChanged, this, [this] {
        refreshChips();
        refreshContent();
    });
    connect(controller_, &ModelsScreenController::sortChanged, this, [this] {
        refreshSort();
        refreshContent();
    });
    connect(controller_, &ModelsScreenController::selectionChanged, this, &ModelsScreen::refreshContent);
    connect(controller_, &ModelsScreenController::recentlyClosedChanged, this,
            [this] { table_->setRecentlyClosedAt(controller_->recentlyClosedAt()); });
    connect(controller_, &ModelsScreenController::recentlyRemovedChanged, this, [this] {
        removed_->setModels(controller_->recentlyRemoved());
        removed_->setVisible(!controller_->recentlyRemoved().isEmpty());
    });
    connect(controller_, &ModelsScreenController::subtitleChanged, this, &ScreenContent::subtitleOverrideChanged);

    table_->setRecentlyClosedAt(controller_->recentlyClosedAt());
    removed_->setModels(controller_->recentlyRemoved());
    removed_->setVisible(!controller_->recentlyRemoved().isEmpty());
    refreshChips();
    refreshSort();
    refreshContent();
}

ModelsScreen::~ModelsScreen() = default;

std::optional<QString> ModelsScreen::subtitleOverride() const {
    return controller_->subtitle();
}

QWidget* ModelsScreen::shownTableArea() const {
    return tableArea_->currentWidget();
}

QString ModelsScreen::emptyStateTitle() const {
    return shownTableArea() == emptyState_ ? static_cast<EmptyStateView*>(emptyState_)->title() : QString();
}

void ModelsScreen::refreshContent() {
    const ModelsScreenController::Presentation shown = controller_->presentation();
    switch (shown.area) {
    case ModelsScreenController::TableArea::scanning:
        tableArea_->setCurrentWidget(scanning_);
        break;
    case ModelsScreenController::TableArea::noModels:
    case ModelsScreenController::TableArea::filterEmpty:
        static_cast<EmptyStateView*>(emptyState_)->show(shown.emptyState);
        tableArea_->setCurrentWidget(emptyState_);
        break;
    case ModelsScreenController::TableArea::table:
        tableArea_->setCurrentWidget(table_);
        break;
    }
    table_->setRows(shown.rows);
    table_->setSelection(controller_->selection());
    inspector_->setRow(shown.selectedRow);
}

void ModelsScreen::refreshChips() {
    for (auto it = chips_.cbegin(); it != chips_.cend(); ++it)
        it.value()->setChecked(it.key() == controller_->filter());
}

void ModelsScreen::refreshSort() {
    sortButton_->setText(QStringLiteral("Sort: ") + menuLabel(controller_->sort()));
    for (QAction* item : sortButton_->menu()->actions()) {
        if (item->isCheckable())
            item->setChecked(item->data().toString() == rawValue(controller_->sort()));
    }
    sortButton_->updateGeometry();
}

void ModelsScreen::showEvent(QShowEvent* event) {
    ScreenContent::showEvent(event);
    // Before the window is drawn: the rows come back in order, scrolled as they were.
    controller_->setOnScreen(true);
}

void ModelsScreen::hideEvent(QHideEvent* event) {
    ScreenContent::hideEvent(event);
    // Closed to the tray: the rows, a copy of every model in the controller and in the table, would stay
    // behind the closed window for nothing, and each sample would put them in order again.
    if (isWindowClosing(this)) {
        controller_->setOnScreen(false);
        table_->letGoOfRows();
    }
}

void ModelsScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).window);
}

void ModelsScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        static_cast<EmptyStateView*>(emptyState_)->refresh();
    ScreenContent::changeEvent(event);
}

} // namespace tarnwell
