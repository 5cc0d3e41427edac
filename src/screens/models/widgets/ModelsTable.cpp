#include "screens/models/widgets/ModelsTable.h"

#include "platform/Clock.h"
#include "screens/kit/TableColumnFit.h"
#include "screens/models/MinuteTimeline.h"
#include "screens/models/ModelsTableCells.h"
#include "screens/models/widgets/ModelsPainting.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwell {

namespace {

constexpr qreal columnSpacing = 12;
constexpr qreal headerInset = 20;
constexpr qreal listInset = 8;
constexpr qreal rowInset = 12;
constexpr qreal rowVerticalPadding = 8;
constexpr qreal listVerticalPadding = 6;
constexpr qreal cornerRadius = 10;
constexpr qreal dotSize = 7;
constexpr qreal modelCellSpacing = 8;

QFont nameFont() {
    return designFont(13, QFont::Medium);
}

CapsuleStyle quantizationStyle() {
    return {designFont(10, QFont::Medium), 5, 1};
}

QFont tagFont() {
    return designFont(10, QFont::Medium);
}

// The x-ranges of the seven columns inside a content rectangle, model column first.
struct Columns {
    QRectF model, owner, runtime, params, size, state, lastRun;
};

Columns columnsIn(const QRectF& content, const ModelsTableWidths& widths) {
    // Beside the sidebar and the inspector, a window at its default width leaves the fixed columns no
    // room for the model's name; they then give up width in proportion so the name keeps some.
    constexpr qreal minimumModelWidth = 140;
    const qreal spacing = 6 * columnSpacing;
    const qreal fixed = widths.owner + widths.runtime + widths.params + widths.size + widths.state + widths.lastRun;
    const qreal scale = fixedColumnScale(fixed, minimumModelWidth, content.width() - spacing);
    Columns columns;
    qreal right = content.right();
    auto take = [&](qreal fullWidth) {
        const qreal width = fullWidth * scale;
        const QRectF box(right - width, content.top(), width, content.height());
        right -= width + columnSpacing;
        return box;
    };
    columns.lastRun = take(widths.lastRun);
    columns.state = take(widths.state);
    columns.size = take(widths.size);
    columns.params = take(widths.params);
    columns.runtime = take(widths.runtime);
    columns.owner = take(widths.owner);
    columns.model = QRectF(content.left(), content.top(), std::max<qreal>(0, right - content.left()), content.height());
    return columns;
}

// Where the pieces of the model cell fall: the dot, the name, the chip and the tag.
struct ModelCellLayout {
    QRectF dot;
    QRectF name;
    std::optional<QPointF> chipAt;
    std::optional<QRectF> tag;
};

QSizeF tagSize(const QString& text) {
    const QFontMetricsF metrics(tagFont());
    // Symbol 9, spacing 3, text; padded 6 left and right, 1 above and below.
    return {6 + 9 + 3 + std::ceil(metrics.horizontalAdvance(text)) + 6, std::ceil(metrics.height()) + 2};
}

ModelCellLayout layoutModelCell(const QRectF& cell, const ModelsTableCells& cells, const std::optional<QString>& tagText) {
    ModelCellLayout layout;
    const qreal midY = cell.center().y();
    layout.dot = QRectF(cell.left(), midY - dotSize / 2, dotSize, dotSize);
    qreal x = layout.dot.right() + modelCellSpacing;
    // The name gives way first so the chip and tag stay whole.
    qreal trailing = 0;
    QSizeF chip;
    if (cells.quantization) {
        chip = capsuleSize(*cells.quantization, quantizationStyle());
        trailing += modelCellSpacing + chip.width();
    }
    QSizeF tag;
    if (tagText) {
        tag = tagSize(*tagText);
        trailing += modelCellSpacing + tag.width();
    }
    const qreal natural = std::ceil(QFontMetricsF(nameFont()).horizontalAdvance(cells.name));
    const qreal nameWidth = std::max<qreal>(0, std::min(natural, cell.right() - x - trailing));
    layout.name = QRectF(x, cell.top(), nameWidth, cell.height());
    x = layout.name.right();
    if (cells.quantization) {
        x += modelCellSpacing;
        layout.chipAt = QPointF(x, midY - chip.height() / 2);
        x += chip.width();
    }
    if (tagText) {
        x += modelCellSpacing;
        layout.tag = QRectF(x, midY - tag.height() / 2, tag.width(), tag.height());
    }
    return layout;
}

} // namespace

// The scrolling list of rows, drawn rather than built from child widgets.
class ModelsTableList : public QAbstractScrollArea {
public:
    ModelsTableList(const Clock& clock, const ModelsTableWidths& widths, ModelsTable* table)
        : QAbstractScrollArea(table), clock_(clock), widths_(widths), table_(table), timeline_(clock, this) {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        rowHeight_ = std::ceil(QFontMetricsF(nameFont()).height()) + 2 * rowVerticalPadding;
        connect(&timeline_, &MinuteTimeline::entryReached, viewport(), qOverload<>(&QWidget::update));
    }

    void setRows(const QList<ModelRow>& rows) {
        rows_ = rows;
        refreshTimeline();
        updateScrollRange();
        refreshHover();
        viewport()->update();
    }
    const QList<ModelRow>& rows() const { return rows_; }

    void setSelection(const std::optional<QString>& id) {
        if (id == selection_)
            return;
        selection_ = id;
        viewport()->update();
    }

    void setRecentlyClosedAt(const QMap<QString, QDateTime>& closedAt) {
        closedAt_ = closedAt;
        refreshTimeline();
        viewport()->update();
    }

    QRect rowRect(int index) const {
        const qreal top = listVerticalPadding + index * rowHeight_ - verticalScrollBar()->value();
        return QRectF(listInset, top, viewport()->width() - 2 * listInset, rowHeight_).toRect();
    }

    int rowAt(const QPoint& point) const {
        const qreal y = point.y() + verticalScrollBar()->value() - listVerticalPadding;
        if (y < 0 || point.x() < listInset || point.x() > viewport()->width() - listInset)
            return -1;
        const int index = int(y / rowHeight_);
        return index < rows_.size() ? index : -1;
    }

    std::optional<QString> hoveredID() const { return hovered_; }
    bool isTimelineRunning() const { return timeline_.isRunning(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = paletteOf(this);
        if (rows_.isEmpty())
            return;
        const int first = std::max(0, rowAt(QPoint(int(listInset), event->rect().top())));
        const QDateTime now = clock_.now();
        for (int index = first; index < rows_.size(); ++index) {
            const QRect row = rowRect(index);
            if (row.top() > event->rect().bottom())
                break;
            paintRow(painter, palette, rows_[index], row, now);
        }
    }

    void paintRow(QPainter& painter, const Palette& palette, const ModelRow& row, const QRect& rect,
                  const QDateTime& now) {
        const bool selected = selection_ && *selection_ == row.id;
        const bool hovering = hovered_ && *hovered_ == row.id;
        if (selected || hovering) {
            QPainterPath fill;
            fill.addRoundedRect(QRectF(rect), cornerRadius, cornerRadius);
            painter.fillPath(fill, selected ? palette.selection : palette.tint);
        }

        const ModelsTableCells cells = ModelsTableCells::make(row, now);
        const auto closed = closedAt_.constFind(row.id);
        std::optional<QString> tagText;
        if (closed != closedAt_.constEnd())
            tagText = RecentlyClosedTagText::text(*closed, timeline_.entryDate(*closed));

        painter.save();
        painter.setOpacity(cells.contentOpacity);
        const QRectF content = QRectF(rect).adjusted(rowInset, rowVerticalPadding, -rowInset, -rowVerticalPadding);
        const Columns columns = columnsIn(content, widths_);
        const ModelCellLayout layout = layoutModelCell(columns.model, cells, tagText);

        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.*cells.dotColor, cells.dotOpacity));
        painter.drawEllipse(layout.dot);
        painter.setFont(nameFont());
        painter.setPen(palette.text);
        drawElidedText(painter, layout.name, cells.name, Qt::AlignLeft, Qt::ElideMiddle);
        if (layout.chipAt)
            drawCapsule(painter, *layout.chipAt, *cells.quantization, quantizationStyle(), palette.text3, palette.tint);
        if (layout.tag)
            paintTag(painter, palette, *layout.tag, *tagText);

        auto cell = [&](const QRectF& box, const ModelsTableCells::Cell& value, Qt::Alignment alignment) {
            painter.setFont(designFont(12, value.weight));
            painter.setPen(palette.*value.color);
            drawElidedText(painter, box, value.text, alignment);
        };
        cell(columns.owner, cells.owner, Qt::AlignLeft);
        cell(columns.runtime, cells.runtime, Qt::AlignLeft);
        cell(columns.params, cells.params, Qt::AlignRight);
        cell(columns.size, cells.size, Qt::AlignRight);
        cell(columns.state, cells.state, Qt::AlignLeft);
        cell(columns.lastRun, cells.lastObserved, Qt::AlignLeft);
        painter.restore();
    }

    void paintTag(QPainter& painter, const Palette& palette, const QRectF& box, const QString& text) {
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, withOpacity(palette.warn, 0.15));
        const QRectF symbolBox(box.left() + 6, box.top(), 9, box.height());
        if (!drawSymbol(painter, RecentlyClosedTagText::symbol, symbolBox, 9, palette.warn, devicePixelRatioF())) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.warn);
            painter.drawEllipse(QRectF(symbolBox.center() - QPointF(4, 4), QSizeF(8, 8)));
        }
        painter.setFont(tagFont());
        painter.setPen(palette.warn);
        painter.drawText(QRectF(symbolBox.right() + 3, box.top(), box.right() - symbolBox.right() - 3 - 6, box.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            if (tagContains(help->pos()))
                QToolTip::showText(help->globalPos(), RecentlyClosedTagText::toolTip, viewport());
            else
                QToolTip::hideText();
            return true;
        }
        if (event->type() == QEvent::Leave) {
            setHovered(std::nullopt);
        }
        return QAbstractScrollArea::viewportEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        hoverPoint_ = event->position().toPoint();
        refreshHover();
        QAbstractScrollArea::mouseMoveEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            const int index = rowAt(event->position().toPoint());
            if (index >= 0)
                Q_EMIT table_->rowClicked(rows_[index].id);
        }
        QAbstractScrollArea::mousePressEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        updateScrollRange();
    }

    void scrollContentsBy(int, int) override {
        refreshHover();
        viewport()->update();
    }

private:
    bool tagContains(const QPoint& point) const {
        const int index = rowAt(point);
        if (index < 0)
            return false;
        const ModelRow& row = rows_[index];
        const auto closed = closedAt_.constFind(row.id);
        if (closed == closedAt_.constEnd())
            return false;
        const QRectF content =
            QRectF(rowRect(index)).adjusted(rowInset, rowVerticalPadding, -rowInset, -rowVerticalPadding);
        const ModelsTableCells cells = ModelsTableCells::make(row, clock_.now());
        const auto layout = layoutModelCell(columnsIn(content, widths_).model, cells,
                                            RecentlyClosedTagText::text(*closed, timeline_.entryDate(*closed)));
        return layout.tag && layout.tag->contains(point);
    }

    void refreshHover() {
        if (!hoverPoint_ || !viewport()->underMouse()) {
            setHovered(std::nullopt);
            return;
        }
        const int index = rowAt(*hoverPoint_);
        setHovered(index >= 0 ? std::optional<QString>(rows_[index].id) : std::nullopt);
    }

    void setHovered(const std::optional<QString>& id) {
        if (id == hovered_)
            return;
        hovered_ = id;
        viewport()->update();
    }

    // Only the tags of rows on the list count: a closed model hidden by the filter wakes nothing.
    void refreshTimeline() {
        QList<QDateTime> anchors;
        for (const ModelRow& row : std::as_const(rows_)) {
            const auto closed = closedAt_.constFind(row.id);
            if (closed != closedAt_.constEnd())
                anchors.append(*closed);
        }
        timeline_.setAnchors(anchors);
    }

    void updateScrollRange() {
        const int contentHeight = int(std::ceil(2 * listVerticalPadding + rows_.size() * rowHeight_));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(int(rowHeight_));
        verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
    }

    const Clock& clock_;
    ModelsTableWidths widths_;
    ModelsTable* table_;
    MinuteTimeline timeline_;
    qreal rowHeight_ = 34;
    QList<ModelRow> rows_;
    std::optional<QString> selection_;
    QMap<QString, QDateTime> closedAt_;
    std::optional<QString> hovered_;
    std::optional<QPoint> hoverPoint_;
};

ModelsTable::ModelsTable(const Clock& clock, ModelsTableWidths widths, QWidget* parent)
    : QWidget(parent), widths_(widths), list_(new ModelsTableList(clock, widths, this)) {
    auto* layout = new QVBoxLayout(this);
    const int headerHeight = int(std::ceil(QFontMetricsF(designFont(11, QFont::DemiBold)).height() + 16));
    // The header and hairline are painted by the table itself above the list.
    layout->setContentsMargins(0, headerHeight + 1, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(list_);
}

void ModelsTable::setRows(const QList<ModelRow>& rows) {
    list_->setRows(rows);
}

const QList<ModelRow>& ModelsTable::rows() const {
    return list_->rows();
}

void ModelsTable::setSelection(const std::optional<QString>& id) {
    list_->setSelection(id);
}

void ModelsTable::setRecentlyClosedAt(const QMap<QString, QDateTime>& closedAt) {
    list_->setRecentlyClosedAt(closedAt);
}

QAbstractScrollArea* ModelsTable::list() const {
    return list_;
}

QRect ModelsTable::rowRect(int index) const {
    return list_->rowRect(index);
}

std::optional<QString> ModelsTable::hoveredRowID() const {
    return list_->hoveredID();
}

bool ModelsTable::isTagTimelineRunning() const {
    return list_->isTimelineRunning();
}

void ModelsTable::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Palette& palette = paletteOf(this);
    const int headerBottom = list_->geometry().top() - 1;
    const QRectF header(headerInset, 0, width() - 2 * headerInset, headerBottom);
    const Columns columns = columnsIn(header, widths_);
    painter.setFont(designFont(11, QFont::DemiBold));
    painter.setPen(palette.text3);
    auto title = [&](const QRectF& box, const char* text, Qt::Alignment alignment) {
        drawElidedText(painter, box, QString::fromUtf8(text), alignment);
    };
    title(columns.model, "Model", Qt::AlignLeft);
    title(columns.owner, "Used by", Qt::AlignLeft);
    title(columns.runtime, "Runtime", Qt::AlignLeft);
    title(columns.params, "Params", Qt::AlignRight);
    title(columns.size, "Size", Qt::AlignRight);
    title(columns.state, "State", Qt::AlignLeft);
    title(columns.lastRun, "Last observed", Qt::AlignLeft);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, headerBottom + 0.5, width(), 0.5), palette.separator);
}

} // namespace tarnwell
