#include "screens/kit/widgets/PaintedTable.h"

#include "screens/kit/TableColumnFit.h"
#include "screens/kit/TableSelection.h"
#include "screens/kit/widgets/TablePainting.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SlimScrollBars.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwell {

namespace {

constexpr qreal paintedHeaderInset = PaintedRowList::listInset + PaintedRowList::rowInset;

QFont paintedHeaderFont() {
    return designFont(11, QFont::DemiBold);
}

} // namespace

PaintedRowList::PaintedRowList(const QList<TableColumn>& columns, qreal contentHeight, QWidget* parent)
    : QAbstractScrollArea(parent), columns_(columns), rowHeight_(contentHeight + 2 * rowVerticalPadding) {
    for (const TableColumn& column : columns_)
        spec_.append(column.width);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    drawScrollBarsInPalette(this);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(&KeyboardInteraction::instance(), &KeyboardInteraction::changed, viewport(),
            qOverload<>(&QWidget::update));
}

void PaintedRowList::setSelection(const std::optional<QString>& id) {
    if (id == selection_)
        return;
    selection_ = id;
    viewport()->update();
}

QRectF PaintedRowList::fullRowRect(int index) const {
    const qreal top = listVerticalPadding + index * rowHeight_ - verticalScrollBar()->value();
    return {listInset - horizontalScrollBar()->value(), top, contentWidth() + 2 * rowInset, rowHeight_};
}

QRect PaintedRowList::rowRect(int index) const {
    const QRectF row = fullRowRect(index);
    const qreal left = std::max<qreal>(row.left(), 0);
    const qreal right = std::min<qreal>(row.right(), viewport()->width());
    return QRectF(left, row.top(), std::max<qreal>(0, right - left), row.height()).toRect();
}

int PaintedRowList::rowAt(const QPoint& point) const {
    const qreal y = point.y() + verticalScrollBar()->value() - listVerticalPadding;
    const QRectF first = fullRowRect(0);
    if (y < 0 || point.x() < first.left() || point.x() > first.right())
        return -1;
    const int index = int(y / rowHeight_);
    return index < rowCount() ? index : -1;
}

QRectF PaintedRowList::contentRect(const QRectF& row) {
    return row.adjusted(rowInset, rowVerticalPadding, -rowInset, -rowVerticalPadding);
}

QList<QRectF> PaintedRowList::columnBoxes(const QRectF& content) const {
    QList<QRectF> boxes;
    qreal left = content.left();
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        const qreal width = fitted_.value(i, 0);
        boxes.append(QRectF(left, content.top(), width, content.height()));
        left += width + columnSpacing;
    }
    return boxes;
}

int PaintedRowList::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

qreal PaintedRowList::contentWidth() const {
    qreal total = std::max<qsizetype>(0, columns_.size() - 1) * columnSpacing;
    for (const int width : fitted_)
        total += width;
    return total;
}

std::optional<QString> PaintedRowList::focusRowID() const {
    if (selection_ && indexOf(*selection_) >= 0)
        return selection_;
    if (rowCount() > 0)
        return rowID(0);
    return std::nullopt;
}

bool PaintedRowList::showsFocusMark() const {
    return showsFocusRing(this);
}

std::optional<QString> PaintedRowList::toolTipAt(int, const QPoint&) const {
    return std::nullopt;
}

void PaintedRowList::setCellWidths(const QList<int>& widest, int flexibleMinimum) {
    const QFontMetricsF header(paintedHeaderFont());
    QList<int> needs;
    QList<int> wants;
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        const TableColumn& column = columns_.at(i);
        int need = int(std::ceil(header.horizontalAdvance(column.title)));
        int want = 0;
        if (i > 0) {
            const int cells = widest.value(i, 0);
            need = std::max(need, column.cutsText ? std::min(column.width, cells) : cells);
            if (column.keepsWidth)
                need = std::max(need, column.width);
            if (column.cutsText)
                want = cells;
        }
        needs.append(need);
        wants.append(want);
    }
    flexibleMinimum_ = std::max(flexibleMinimum, needs.value(0, 0));
    needs_ = needs;
    wants_ = wants;
    updateScrollRange();
}

void PaintedRowList::rowsChanged() {
    updateScrollRange();
    refreshHover();
    viewport()->update();
}

QPoint PaintedRowList::scrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void PaintedRowList::restoreScroll(const QPoint& position) {
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

int PaintedRowList::indexOf(const QString& id) const {
    const int count = rowCount();
    for (int i = 0; i < count; ++i) {
        if (rowID(i) == id)
            return i;
    }
    return -1;
}

void PaintedRowList::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = paletteOf(this);
    const int count = rowCount();
    if (count == 0)
        return;
    const int first =
        std::max(0, int((event->rect().top() + verticalScrollBar()->value() - listVerticalPadding) / rowHeight_));
    const std::optional<QString> marked = showsFocusMark() ? focusRowID() : std::nullopt;
    for (int index = first; index < count; ++index) {
        const QRectF row = fullRowRect(index);
        if (row.top() > event->rect().bottom())
            break;
        const QString id = rowID(index);
        QColor fill;
        if (selection_ == id || hovered_ == id) {
            QPainterPath shape;
            shape.addRoundedRect(row, cornerRadius, cornerRadius);
            fill = selection_ == id ? palette.selection : palette.tint;
            painter.fillPath(shape, fill);
        }
        if (marked == id)
            paintFocusRing(painter, this, row, cornerRadius, palette.window, fill);
        painter.save();
        paintCells(painter, palette, index, contentRect(row));
        painter.restore();
    }
}

bool PaintedRowList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = rowAt(help->pos());
        if (const std::optional<QString> tip = index >= 0 ? toolTipAt(index, help->pos()) : std::nullopt)
            QToolTip::showText(help->globalPos(), *tip, viewport());
        else
            QToolTip::hideText();
        return true;
    }
    if (event->type() == QEvent::Leave)
        setHovered(std::nullopt);
    return QAbstractScrollArea::viewportEvent(event);
}

void PaintedRowList::mouseMoveEvent(QMouseEvent* event) {
    hoverPoint_ = event->position().toPoint();
    refreshHover();
    QAbstractScrollArea::mouseMoveEvent(event);
}

void PaintedRowList::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int index = rowAt(event->position().toPoint());
        if (index >= 0)
            Q_EMIT rowClicked(rowID(index));
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void PaintedRowList::keyPressEvent(QKeyEvent* event) {
    const int count = rowCount();
    const int at = selection_ ? indexOf(*selection_) : -1;
    const int page = std::max(1, int(viewport()->height() / rowHeight_) - 1);
    const std::optional<int> target = rowIndexForKey(event->key(), at, count, page);
    if (!target) {
        // Left and Right scroll sideways.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (*target != at)
        Q_EMIT rowClicked(rowID(*target));
    scrollToRow(*target);
    viewport()->update();
}

void PaintedRowList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void PaintedRowList::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void PaintedRowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void PaintedRowList::scrollContentsBy(int dx, int) {
    refreshHover();
    viewport()->update();
    // The header moves sideways with the rows.
    if (dx != 0 && parentWidget())
        parentWidget()->update();
}

void PaintedRowList::refreshHover() {
    if (!hoverPoint_ || !viewport()->underMouse()) {
        setHovered(std::nullopt);
        return;
    }
    const int index = rowAt(*hoverPoint_);
    setHovered(index >= 0 ? std::optional<QString>(rowID(index)) : std::nullopt);
}

void PaintedRowList::setHovered(const std::optional<QString>& id) {
    if (id == hovered_)
        return;
    hovered_ = id;
    viewport()->update();
}

void PaintedRowList::scrollToRow(int index) {
    const qreal top = listVerticalPadding + index * rowHeight_;
    QScrollBar* bar = verticalScrollBar();
    if (top - listVerticalPadding < bar->value())
        bar->setValue(int(top - listVerticalPadding));
    else if (top + rowHeight_ + listVerticalPadding > bar->value() + viewport()->height())
        bar->setValue(int(std::ceil(top + rowHeight_ + listVerticalPadding - viewport()->height())));
}

void PaintedRowList::updateScrollRange() {
    const int spacing = int(columnSpacing);
    const int available = viewport()->width() - 2 * int(listInset + rowInset);
    const int narrowest = minimumColumnsWidth(spec_, flexibleMinimum_, spacing, needs_);
    const QList<int> fitted = widenedColumnWidths(
        fittedColumnWidths(spec_, flexibleMinimum_, std::max(available, narrowest), spacing, needs_), spec_,
        flexibleMinimum_, wants_);
    if (fitted != fitted_) {
        fitted_ = fitted;
        if (parentWidget())
            parentWidget()->update();
    }
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setSingleStep(int(rowHeight_));
    horizontalScrollBar()->setRange(0, std::max(0, narrowest - available));

    const int contentHeight = int(std::ceil(2 * listVerticalPadding + rowCount() * rowHeight_));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(int(rowHeight_));
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
}

PaintedTable::PaintedTable(QWidget* parent) : QWidget(parent) {}

void PaintedTable::setList(PaintedRowList* list) {
    list_ = list;
    list_->setParent(this);
    auto* layout = new QVBoxLayout(this);
    const int headerHeight = int(std::ceil(QFontMetricsF(paintedHeaderFont()).height() + 16));
    // The header and hairline are painted by the table itself above the list.
    layout->setContentsMargins(0, headerHeight + 1, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(list_);
    setFocusProxy(list_);
    connect(list_, &PaintedRowList::rowClicked, this, &PaintedTable::rowClicked);
}

QAbstractScrollArea* PaintedTable::list() const {
    return list_;
}

void PaintedTable::setSelection(const std::optional<QString>& id) {
    list_->setSelection(id);
}

const std::optional<QString>& PaintedTable::selection() const {
    return list_->selection();
}

QRect PaintedTable::rowRect(int index) const {
    return list_->rowRect(index);
}

std::optional<QString> PaintedTable::hoveredRowID() const {
    return list_->hoveredID();
}

const QList<int>& PaintedTable::columnWidths() const {
    return list_->columnWidths();
}

QList<std::pair<QString, QString>> PaintedTable::shownHeaderTitles() const {
    const QFontMetricsF metrics(paintedHeaderFont());
    QList<std::pair<QString, QString>> titles;
    for (qsizetype i = 0; i < list_->columns().size(); ++i) {
        const QString& title = list_->columns().at(i).title;
        titles.append({metrics.elidedText(title, Qt::ElideRight, list_->columnWidths().value(i)), title});
    }
    return titles;
}

std::optional<QString> PaintedTable::focusRowID() const {
    return list_->focusRowID();
}

bool PaintedTable::showsFocusMark() const {
    return list_->showsFocusMark();
}

void PaintedTable::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Palette& palette = paletteOf(this);
    const int headerBottom = list_->geometry().top() - 1;
    // Over the list's columns, moved sideways with them.
    const QRectF header(paintedHeaderInset - list_->horizontalOffset(), 0, list_->contentWidth(), headerBottom);
    const QList<QRectF> boxes = list_->columnBoxes(header);
    painter.setFont(paintedHeaderFont());
    painter.setPen(palette.text3);
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const TableColumn& column = list_->columns().at(i);
        drawElidedText(painter, boxes.at(i), column.title, column.alignment & Qt::AlignHorizontal_Mask);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, headerBottom + 0.5, width(), 0.5), palette.separator);
}

} // namespace tarnwell
