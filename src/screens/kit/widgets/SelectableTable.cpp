/*
 * Draws a table as a header strip, a hairline and a scroll area with one widget per row, and keeps
 * the three in step. setRows fills the list, and measureColumns records what the texts need.
 * fitColumns then turns those needs and the viewport's width into one list of widths for header
 * labels and rows alike. The selection is stored here but never changed by a click or a key: both
 * only emit rowClicked, and the highlight moves when setSelection is called. The measured needs
 * are kept between resizes, so after cells change refitColumns has to run before the widths
 * follow.
 */
#include "screens/kit/widgets/SelectableTable.h"

#include "screens/kit/TableColumnFit.h"
#include "screens/kit/TableSelection.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SlimScrollBars.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <utility>

namespace tarnwell {

namespace {

constexpr int cellSpacing = 12;
constexpr int headerInset = 20;
constexpr int headerInsetY = 8;
constexpr int listInsetX = 8;
constexpr int listInsetY = 6;
// A row already lies 8 inside the list, so its own inset is 20 - 8 = 12. Cells then start 20 from
// the edge, exactly under the header labels; changing one inset alone would shift the columns
// apart.
constexpr int rowInsetX = headerInset - listInsetX;
constexpr int rowInsetY = 8;
constexpr qreal rowRadius = 10;

// The hairline under the header.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).separator);
    }
};

// Only the horizontal part of the column's alignment counts; whatever vertical part it has is
// replaced by centring.
Qt::Alignment cellAlignment(const TableColumn& column) {
    return (column.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
}

} // namespace

// The cells live in content_, a child that fills the row, while the row itself paints the
// background and the focus mark. That split lets setContentOpacity fade the cells without fading
// the highlight. Each column gets a slot widget of its own, so a cell can be swapped later without
// touching the widths.
SelectableTableRow::SelectableTableRow(const QString& id, const QList<TableColumn>& columns, QWidget* parent)
    : QWidget(parent), id_(id), columns_(columns), content_(new QWidget(this)), cells_(new QHBoxLayout(content_)) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The whole rectangle takes clicks: the cells let them through to the row.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(content_);
    cells_->setContentsMargins(rowInsetX, rowInsetY, rowInsetX, rowInsetY);
    cells_->setSpacing(cellSpacing);
    for (const TableColumn& column : columns_) {
        auto* slot = new QWidget(content_);
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slotLayout->setSpacing(0);
        if (column.width > 0) {
            slot->setFixedWidth(column.width);
            cells_->addWidget(slot);
        } else {
            slot->setMinimumWidth(column.minimumWidth);
            // Ignored makes the layout disregard the slot's size hint, so a long name cannot widen
            // the row. The stretch of 1 then hands this slot all the width the fixed columns
            // leave.
            slot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            cells_->addWidget(slot, 1);
        }
        slots_.append(slot);
    }
}

// Widths go by column index, and a list shorter than the columns leaves the remaining slots as
// they were.
void SelectableTableRow::setColumnWidths(const QList<int>& widths) {
    for (qsizetype i = 0; i < slots_.size() && i < widths.size(); ++i) {
        if (columns_.at(i).width > 0)
            slots_.at(i)->setFixedWidth(widths.at(i));
    }
}

// Whatever the slot held is deleted at once, so pointers to the former cell are dead afterwards,
// and the new cell must be a different widget. The column has to be a valid index, as nothing
// checks it here.
void SelectableTableRow::setCell(int column, QWidget* cell) {
    QWidget* slot = slots_.at(column);
    auto* layout = static_cast<QHBoxLayout*>(slot->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    cell->setParent(slot);
    // Because an alignment is given, the cell gets at most its hinted width and is placed within
    // the slot instead of being stretched across it.
    layout->addWidget(cell, columns_.at(column).width > 0 ? 0 : 1, cellAlignment(columns_.at(column)));
}

// Gives null for a column whose cell has not been set, which measureColumns relies on to skip it.
QWidget* SelectableTableRow::cell(int column) const {
    QLayout* layout = slots_.at(column)->layout();
    return layout->count() > 0 ? layout->itemAt(0)->widget() : nullptr;
}

void SelectableTableRow::setSelected(bool selected) {
    if (selected == isSelected_)
        return;
    isSelected_ = selected;
    update();
}

void SelectableTableRow::setShowsFocusMark(bool shows) {
    if (shows == showsFocusMark_)
        return;
    showsFocusMark_ = shows;
    update();
}

void SelectableTableRow::setContentOpacity(qreal opacity) {
    if (opacity == contentOpacity_)
        return;
    contentOpacity_ = opacity;
    // An effect renders through an offscreen image, so full-strength rows go without one.
    if (opacity >= 1.0) {
        // The widget owns its effect and deletes it when another is set, so the pointer must be
        // cleared too, or the next fade would use a deleted object.
        content_->setGraphicsEffect(nullptr);
        opacityEffect_ = nullptr;
        return;
    }
    if (!opacityEffect_) {
        opacityEffect_ = new QGraphicsOpacityEffect(content_);
        content_->setGraphicsEffect(opacityEffect_);
    }
    opacityEffect_->setOpacity(opacity);
}

// Selection wins over hover, so moving the pointer across the selected row changes nothing
// visible.
QColor SelectableTableRow::fillColor() const {
    const Palette& palette = paletteOf(this);
    if (isSelected_)
        return palette.selection;
    if (isHovering_)
        return palette.tint;
    return Qt::transparent;
}

void SelectableTableRow::paintEvent(QPaintEvent*) {
    const QColor fill = fillColor();
    // A plain row has nothing of its own to paint, but a focus mark must be drawn even when the
    // fill is transparent.
    if (fill.alpha() == 0 && !showsFocusMark_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), rowRadius, rowRadius);
    painter.fillPath(path, fill);
    // The tables lie on the window.
    if (showsFocusMark_)
        paintFocusRing(painter, this, QRectF(rect()), rowRadius, paletteOf(this).window, fill);
}

bool SelectableTableRow::event(QEvent* event) {
    // The cells let the pointer through to the row, so the row shows the tooltip of the cell under it
    // (a cut name's whole text).
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The search goes through all descendants, so a tooltip set on a piece inside a cell is
        // found as well. Hidden widgets and those without a tooltip are passed over, and the first
        // remaining one under the pointer wins.
        for (const QWidget* cell : content_->findChildren<QWidget*>()) {
            if (cell->toolTip().isEmpty() || !cell->isVisible())
                continue;
            // The help position is relative to the row, so the cell's corner is mapped to the row
            // before comparing. The same area tells the tooltip when to go: it hides once the
            // pointer leaves it.
            const QRect area(cell->mapTo(this, QPoint(0, 0)), cell->size());
            if (area.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), cell->toolTip(), this, area);
                return true;
            }
        }
        // Between cells a tooltip still showing from a neighbour is taken down, and ignoring the
        // event leaves it open to the parent.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void SelectableTableRow::mousePressEvent(QMouseEvent* event) {
    // QWidget ignores a press by default, and the release would then go to whichever parent took
    // the press. Accepting the left button makes the row receive the matching release; other
    // buttons pass on to the parent.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void SelectableTableRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release arrives here even when the pointer was dragged off the row, so the position
    // check lets the user cancel a click that way.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked(id_);
}

void SelectableTableRow::enterEvent(QEnterEvent* event) {
    isHovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void SelectableTableRow::leaveEvent(QEvent* event) {
    isHovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

// header_ is placed by hand through placeHeader, not by a layout, since it may be wider than the
// strip that clips it. The labels use the same spacing, stretch and size policies as the slots of
// a row, which is what makes equal widths line up.
SelectableTable::SelectableTable(const QList<TableColumn>& columns, QWidget* parent)
    : QWidget(parent), columns_(columns), headerClip_(new QWidget(this)), header_(new QWidget(headerClip_)),
      scroll_(new QScrollArea(this)), listHost_(new QWidget), list_(new QVBoxLayout) {
    setFocusPolicy(Qt::StrongFocus);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(headerInset, headerInsetY, headerInset, headerInsetY);
    headerRow->setSpacing(cellSpacing);
    for (const TableColumn& column : columns_) {
        auto* label = new LineText(column.title, designFont(11, QFont::DemiBold), &Palette::text3);
        label->setAlignment(cellAlignment(column));
        if (column.width > 0) {
            label->setFixedWidth(column.width);
            headerRow->addWidget(label);
        } else {
            label->setMinimumWidth(column.minimumWidth);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            headerRow->addWidget(label, 1);
        }
        headerLabels_.append(label);
    }
    // The header sits in a strip of its own height and moves sideways with the rows under it.
    headerClip_->setFixedHeight(header_->sizeHint().height());
    // The strip asks for no width, so the table can become narrower than its header and simply
    // clip it.
    headerClip_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    headerClip_->installEventFilter(this);
    headerClip_->setProperty("movesWithRows", true);

    // The host needs its layout before the scroll area takes it, or QScrollArea would not show it
    // properly. These calls also hand over ownership of the layout and the host, both created
    // without a parent.
    listHost_->setLayout(list_);
    list_->setContentsMargins(listInsetX, listInsetY, listInsetX, listInsetY);
    list_->setSpacing(0);
    // This stretch keeps a short list at the top. It must remain the last item, because setRows
    // clears the layout down to one item and inserts rows before it.
    list_->addStretch(1);
    scroll_->setWidget(listHost_);
    // The host follows the viewport's width until it reaches the minimum set in fitColumns; from
    // there on the horizontal bar appears.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    drawScrollBarsInPalette(scroll_);
    // The table itself takes the keyboard; the list only scrolls.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    // The viewport can change width while the table does not, for instance when the vertical
    // scroll bar appears, so its own resizes are watched.
    scroll_->viewport()->installEventFilter(this);
    listHost_->installEventFilter(this);
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &SelectableTable::placeHeader);
    connect(&KeyboardInteraction::instance(), &KeyboardInteraction::changed, this, &SelectableTable::refreshFocusMark);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(headerClip_);
    stack->addWidget(new Hairline);
    stack->addWidget(scroll_, 1);
}

QStringList SelectableTable::headerTitles() const {
    QStringList titles;
    for (const LineText* label : headerLabels_)
        titles.append(label->text());
    return titles;
}

// Rows wanted again are taken out of rows_, so what is left there afterwards is exactly what has
// to go. With A, B, C shown and C, A, D asked for, C and A are reused, D is built, B is deleted
// and rowsBuilt_ grows by one. The ids must be distinct, since a second take of the same id finds
// nothing, and `make` must return a row.
void SelectableTable::setRows(const QStringList& ids,
                              const std::function<SelectableTableRow*(const QString& id)>& make) {
    QHash<QString, SelectableTableRow*> kept;
    for (const QString& id : ids) {
        SelectableTableRow* row = rows_.take(id);
        if (!row) {
            row = make(id);
            ++rowsBuilt_;
            // A click on a row gives the table the keyboard, so the arrow keys go on from there.
            row->setFocusPolicy(Qt::ClickFocus);
            row->setFocusProxy(this);
            connect(row, &SelectableTableRow::clicked, this, &SelectableTable::rowClicked);
            // fitColumns passes widths on only when they change, so a row built later has to be
            // given the current ones here.
            if (!fitted_.isEmpty())
                row->setColumnWidths(fitted_);
        }
        row->setSelected(selection_ == id);
        kept.insert(id, row);
    }
    const QHash<QString, SelectableTableRow*> gone = std::exchange(rows_, kept);
    for (SelectableTableRow* row : gone) {
        // A row hands the keyboard to the table; going, it must not take the table's focus with it.
        row->setFocusProxy(nullptr);
        delete row;
    }
    if (ids != order_) {
        // Only the order changes here: the rows themselves stay as they are.
        while (list_->count() > 1)
            delete list_->takeAt(0);
        for (qsizetype i = 0; i < ids.size(); ++i)
            list_->insertWidget(int(i), rows_.value(ids[i]));
        order_ = ids;
    }
    refreshFocusMark();
}

// The id is kept even when no row has it, and setRows highlights the row if it turns up later. An
// empty optional equals no key, so it clears every row.
void SelectableTable::setSelection(const std::optional<QString>& id) {
    selection_ = id;
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        it.value()->setSelected(id == it.key());
    refreshFocusMark();
}

// A selection whose row is not shown falls back to the first row; an empty table gives nothing.
std::optional<QString> SelectableTable::focusRowID() const {
    if (selection_ && rows_.contains(*selection_))
        return selection_;
    if (!order_.isEmpty())
        return order_.first();
    return std::nullopt;
}

// A new viewport width calls for new column widths, while a resize of the list or the strip only
// calls for moving the header. The events are observed, not consumed.
bool SelectableTable::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == scroll_->viewport())
            fitColumns();
        else if (watched == listHost_ || watched == headerClip_)
            placeHeader();
    }
    return QWidget::eventFilter(watched, event);
}

void SelectableTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitColumns();
}

void SelectableTable::measureColumns() {
    // What each column's texts take: its label and the widest of its cells. A cell that may be cut asks
    // for no more than its column's fixed width, and for its whole text only where there is room to
    // spare; the flexible column asks for the most any of its cells (a name with its badges) needs to
    // stay readable.
    needs_.clear();
    wants_.clear();
    flexibleMinimum_ = 0;
    for (qsizetype column = 0; column < columns_.size(); ++column) {
        const TableColumn& spec = columns_.at(column);
        int need = 0;
        int want = 0;
        if (spec.width > 0) {
            need = headerLabels_.at(column)->sizeHint().width();
            for (const SelectableTableRow* row : std::as_const(rows_)) {
                if (const QWidget* cell = row->cell(int(column)); cell && !cell->isHidden())
                    want = std::max(want, cell->sizeHint().width());
            }
            // Take a column of width 140 with a label of 50 and a widest cell of 180. If it cuts
            // text, its need is 140 and its want stays 180; if not, its need is 180 and its want
            // becomes 0, as the need already covers the whole text.
            need = std::max(need, spec.cutsText ? std::min(spec.width, want) : want);
            if (spec.keepsWidth)
                need = std::max(need, spec.width);
            if (!spec.cutsText)
                want = 0;
        } else {
            need = spec.minimumWidth;
            for (const SelectableTableRow* row : std::as_const(rows_)) {
                // The minimum hint is used here, not the full one, so long names do not push the
                // table into scrolling sideways.
                if (const QWidget* cell = row->cell(int(column)))
                    need = std::max(need, cell->minimumSizeHint().width());
            }
            flexibleMinimum_ = need;
        }
        needs_.append(need);
        wants_.append(want);
    }
}

void SelectableTable::refitColumns() {
    // Measuring comes first because fitColumns works from the stored needs and measures only when
    // there are none.
    measureColumns();
    fitColumns();
}

void SelectableTable::fitColumns() {
    // Header and rows get the same widths, so the labels stay over their cells however narrow it gets.
    if (needs_.isEmpty())
        measureColumns();
    QList<int> fixed;
    for (const TableColumn& column : columns_)
        fixed.append(column.width);
    const int narrowest = minimumColumnsWidth(fixed, flexibleMinimum_, cellSpacing, needs_);
    // Narrower than that, the rows keep their width and the list scrolls sideways.
    listHost_->setMinimumWidth(narrowest + 2 * headerInset);
    const int available = std::max(narrowest, scroll_->viewport()->width() - 2 * headerInset);
    QList<int> fitted = widenedColumnWidths(fittedColumnWidths(fixed, flexibleMinimum_, available, cellSpacing, needs_),
                                            fixed, flexibleMinimum_, wants_);
    // Unchanged widths are not set again, which spares every row a new layout on resizes that only
    // alter the flexible column.
    if (fitted != fitted_) {
        fitted_ = std::move(fitted);
        for (qsizetype i = 0; i < headerLabels_.size(); ++i) {
            if (columns_.at(i).width > 0)
                headerLabels_.at(i)->setFixedWidth(fitted_.at(i));
        }
        for (SelectableTableRow* row : std::as_const(rows_))
            row->setColumnWidths(fitted_);
    }
    placeHeader();
}

// Scrolled 30 to the right, the header sits at x = -30. Its width is the list's, not the
// viewport's, so the flexible label gets the same share as the flexible slots.
void SelectableTable::placeHeader() {
    // Over the list's content, as wide as it and moved with it.
    header_->setGeometry(-scroll_->horizontalScrollBar()->value(), 0, listHost_->width(), headerClip_->height());
}

void SelectableTable::keyPressEvent(QKeyEvent* event) {
    const int count = int(order_.size());
    // A selection without a row counts as none, and the position is then -1.
    const std::optional<QString> current = selection_ && rows_.contains(*selection_) ? selection_ : std::nullopt;
    const int at = current ? int(order_.indexOf(*current)) : -1;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        scroll_->horizontalScrollBar()->triggerAction(event->key() == Qt::Key_Left
                                                          ? QAbstractSlider::SliderSingleStepSub
                                                          : QAbstractSlider::SliderSingleStepAdd);
        return;
    }
    const std::optional<int> target = rowIndexForKey(event->key(), at, count, rowsPerPage());
    if (!target) {
        // Keys that name no row go to QWidget, which ignores them so that a parent can use them.
        QWidget::keyPressEvent(event);
        return;
    }
    // The id is copied because handling rowClicked may call setRows and replace order_. No signal
    // goes out when the target is already selected, as with Home on the first row, but the row is
    // still scrolled into view.
    const QString id = order_.at(*target);
    if (id != current)
        Q_EMIT rowClicked(id);
    scrollToRow(id);
    refreshFocusMark();
}

void SelectableTable::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    refreshFocusMark();
}

void SelectableTable::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    refreshFocusMark();
}

// Runs after every change of rows, selection or focus here, since each can move the mark. At most
// one row carries it: an empty optional matches no key.
void SelectableTable::refreshFocusMark() {
    const std::optional<QString> marked = showsFocusRing(this) ? focusRowID() : std::nullopt;
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        it.value()->setShowsFocusMark(marked == it.key());
}

// Row positions and the bar's value both count from the top of the list, so they compare directly.
// A row at 306, 40 high, has its bottom at 306 + 40 + 6 = 352; in a viewport 200 high the bar
// moves from 0 to 152. A row fully in view moves nothing.
void SelectableTable::scrollToRow(const QString& id) {
    const SelectableTableRow* row = rows_.value(id);
    if (!row)
        return;
    // Only up or down: the list keeps its sideways position.
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int top = row->y() - listInsetY;
    const int bottom = row->y() + row->height() + listInsetY;
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + scroll_->viewport()->height())
        bar->setValue(bottom - scroll_->viewport()->height());
}

// One row less than fits, so a page step keeps a row of the former page in view: 400 high with
// rows of 40 gives 9. The first row's height stands for all, and the lower bounds of 1 prevent a
// division by zero and a step of nothing.
int SelectableTable::rowsPerPage() const {
    const SelectableTableRow* any = order_.isEmpty() ? nullptr : rows_.value(order_.first());
    const int rowHeight = any ? std::max(1, any->height()) : 1;
    return std::max(1, scroll_->viewport()->height() / rowHeight - 1);
}

} // namespace tarnwell
