#include "screens/models/widgets/ModelsTable.h"

#include "platform/Async.h"
#include "platform/Clock.h"
#include "screens/kit/RowMeasurements.h"
#include "screens/kit/TableColumnFit.h"
#include "screens/kit/TableSelection.h"
#include "screens/kit/widgets/SelectableTable.h"
#include "screens/models/MinuteTimeline.h"
#include "screens/models/ModelsTableCells.h"
#include "screens/models/widgets/ModelsPainting.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SlimScrollBars.h"

#include <QFontMetricsF>
#include <QHash>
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

// The columns' widths in the order they are drawn (model first), as fittedColumnWidths gives them.
Columns columnsIn(const QRectF& content, const QList<int>& widths) {
    Columns columns;
    QRectF* boxes[] = {&columns.model, &columns.owner, &columns.runtime, &columns.params,
                       &columns.size,  &columns.state, &columns.lastRun};
    qreal left = content.left();
    for (qsizetype i = 0; i < 7; ++i) {
        const qreal width = widths.value(i, 0);
        *boxes[i] = QRectF(left, content.top(), width, content.height());
        left += width + columnSpacing;
    }
    return columns;
}

QList<int> specWidths(const ModelsTableWidths& widths) {
    return {0,
            int(std::lround(widths.owner)),
            int(std::lround(widths.runtime)),
            int(std::lround(widths.params)),
            int(std::lround(widths.size)),
            int(std::lround(widths.state)),
            int(std::lround(widths.lastRun))};
}

const QStringList& columnTitles() {
    static const QStringList titles{QStringLiteral("Model"),  QStringLiteral("Used by"), QStringLiteral("Runtime"),
                                    QStringLiteral("Params"), QStringLiteral("Size"),    QStringLiteral("State"),
                                    QStringLiteral("Last observed")};
    return titles;
}

QFont headerFont() {
    return designFont(11, QFont::DemiBold);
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

// The scrolling list of rows, drawn rather than built from child widgets. Its columns keep their fixed
// widths while they fit, give up width down to their texts' while they do not, and scroll sideways
// (the table's header with them) when even that is too wide.
class ModelsTableList : public QAbstractScrollArea {
public:
    ModelsTableList(const Clock& clock, const ModelsTableWidths& widths, ModelsTable* table)
        : QAbstractScrollArea(table), clock_(clock), spec_(specWidths(widths)), table_(table), timeline_(clock, this) {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::StrongFocus);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        drawScrollBarsInPalette(this);
        viewport()->setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        rowHeight_ = std::ceil(QFontMetricsF(nameFont()).height()) + 2 * rowVerticalPadding;
        connect(&timeline_, &MinuteTimeline::entryReached, viewport(), qOverload<>(&QWidget::update));
        connect(&KeyboardInteraction::instance(), &KeyboardInteraction::changed, viewport(),
                qOverload<>(&QWidget::update));
        fitColumns();
    }

    void setRows(const QList<ModelRow>& rows) {
        // A sample that changed no row hands on the last rows' own list: nothing to measure or redraw.
        if (rows.constData() == rows_.constData() && rows.size() == rows_.size())
            return;
        releaseOnWorker(std::exchange(rows_, rows));
        measureRows();
        refreshTimeline();
        fitColumns();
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
        fitColumns();
        updateScrollRange();
        viewport()->update();
    }

    // The whole row, also where it runs past the viewport while the list is scrolled sideways.
    QRectF fullRowRect(int index) const {
        const qreal top = listVerticalPadding + index * rowHeight_ - verticalScrollBar()->value();
        return {listInset - horizontalScrollBar()->value(), top, contentWidth() + 2 * rowInset, rowHeight_};
    }

    // The part of the row in view.
    QRect rowRect(int index) const {
        const QRectF row = fullRowRect(index);
        const qreal left = std::max<qreal>(row.left(), 0);
        const qreal right = std::min<qreal>(row.right(), viewport()->width());
        return QRectF(left, row.top(), std::max<qreal>(0, right - left), row.height()).toRect();
    }

    int rowAt(const QPoint& point) const {
        const qreal y = point.y() + verticalScrollBar()->value() - listVerticalPadding;
        const QRectF first = fullRowRect(0);
        if (y < 0 || point.x() < first.left() || point.x() > first.right())
            return -1;
        const int index = int(y / rowHeight_);
        return index < rows_.size() ? index : -1;
    }

    // The columns' widths, model column first, and how far the list is scrolled sideways.
    const QList<int>& columnWidths() const { return fitted_; }
    int horizontalOffset() const { return horizontalScrollBar()->value(); }
    // What the seven columns take together, the gaps between them included.
    qreal contentWidth() const {
        qreal total = 6 * columnSpacing;
        for (const int width : fitted_)
            total += width;
        return total;
    }

    std::optional<QString> hoveredID() const { return hovered_; }
    bool isTimelineRunning() const { return timeline_.isRunning(); }
    std::optional<QString> focusRowID() const {
        if (selection_) {
            for (const ModelRow& row : rows_) {
                if (row.id == *selection_)
                    return row.id;
            }
        }
        if (!rows_.isEmpty())
            return rows_.first().id;
        return std::nullopt;
    }
    bool showsFocusMark() const { return showsFocusRing(this); }

    // The texts of row `index` as drawn now, each beside its whole text: model name, then the six
    // fixed columns.
    QList<std::pair<QString, QString>> shownCells(int index) const {
        const ModelRow& row = rows_.at(index);
        const QRectF content = contentRect(fullRowRect(index));
        const Columns columns = columnsIn(content, fitted_);
        const ModelsTableCells cells = ModelsTableCells::make(row, clock_.now());
        const ModelCellLayout layout = layoutModelCell(columns.model, cells, tagText(row));
        auto shown = [](const QFont& font, const QRectF& box, const QString& text) {
            return std::pair{QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()), text};
        };
        QList<std::pair<QString, QString>> texts;
        texts.append({QFontMetricsF(nameFont()).elidedText(cells.name, Qt::ElideMiddle, layout.name.width()),
                      cells.name});
        texts.append(shown(designFont(12, cells.owner.weight), columns.owner, cells.owner.text));
        texts.append(shown(designFont(12, cells.runtime.weight), columns.runtime, cells.runtime.text));
        texts.append(shown(designFont(12, cells.params.weight), columns.params, cells.params.text));
        texts.append(shown(designFont(12, cells.size.weight), columns.size, cells.size.text));
        texts.append(shown(designFont(12, cells.state.weight), columns.state, cells.state.text));
        texts.append(shown(designFont(12, cells.lastObserved.weight), columns.lastRun, cells.lastObserved.text));
        return texts;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = paletteOf(this);
        if (rows_.isEmpty())
            return;
        const int first = std::max(0, int((event->rect().top() + verticalScrollBar()->value() - listVerticalPadding) /
                                          rowHeight_));
        const QDateTime now = clock_.now();
        const std::optional<QString> marked = showsFocusMark() ? focusRowID() : std::nullopt;
        for (int index = first; index < rows_.size(); ++index) {
            const QRectF row = fullRowRect(index);
            if (row.top() > event->rect().bottom())
                break;
            paintRow(painter, palette, rows_.at(index), row, now, marked == rows_.at(index).id);
        }
    }

    void paintRow(QPainter& painter, const Palette& palette, const ModelRow& row, const QRectF& rect,
                  const QDateTime& now, bool marked) {
        const bool selected = selection_ && *selection_ == row.id;
        const bool hovering = hovered_ && *hovered_ == row.id;
        QColor fill;
        if (selected || hovering) {
            QPainterPath shape;
            shape.addRoundedRect(rect, cornerRadius, cornerRadius);
            fill = selected ? palette.selection : palette.tint;
            painter.fillPath(shape, fill);
        }
        if (marked)
            paintFocusRing(painter, this, rect, cornerRadius, palette.window, fill);

        const ModelsTableCells cells = ModelsTableCells::make(row, now);
        const std::optional<QString> tag = tagText(row);

        painter.save();
        painter.setOpacity(cells.contentOpacity);
        const Columns columns = columnsIn(contentRect(rect), fitted_);
        const ModelCellLayout layout = layoutModelCell(columns.model, cells, tag);

        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.*cells.dotColor, cells.dotOpacity));
        painter.drawEllipse(layout.dot);
        painter.setFont(nameFont());
        painter.setPen(palette.text);
        drawElidedText(painter, layout.name, cells.name, Qt::AlignLeft, Qt::ElideMiddle);
        if (layout.chipAt)
            drawCapsule(painter, *layout.chipAt, *cells.quantization, quantizationStyle(), palette.text3, palette.tint);
        if (layout.tag)
            paintTag(painter, palette, *layout.tag, *tag);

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
            if (const std::optional<QString> tip = toolTipAt(help->pos()))
                QToolTip::showText(help->globalPos(), *tip, viewport());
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
                Q_EMIT table_->rowClicked(rows_.at(index).id);
        }
        QAbstractScrollArea::mousePressEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        const int count = int(rows_.size());
        int at = -1;
        for (int i = 0; selection_ && i < count; ++i) {
            if (rows_.at(i).id == *selection_) {
                at = i;
                break;
            }
        }
        const int page = std::max(1, int(viewport()->height() / rowHeight_) - 1);
        const std::optional<int> target = rowIndexForKey(event->key(), at, count, page);
        if (!target) {
            // Left and Right scroll sideways.
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        if (*target != at)
            Q_EMIT table_->rowClicked(rows_[*target].id);
        scrollToRow(*target);
        viewport()->update();
    }

    void focusInEvent(QFocusEvent* event) override {
        QAbstractScrollArea::focusInEvent(event);
        viewport()->update();
    }

    void focusOutEvent(QFocusEvent* event) override {
        QAbstractScrollArea::focusOutEvent(event);
        viewport()->update();
    }

    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        updateScrollRange();
    }

    void scrollContentsBy(int dx, int) override {
        refreshHover();
        viewport()->update();
        // The header moves sideways with the rows.
        if (dx != 0)
            table_->update();
    }

private:
    static QRectF contentRect(const QRectF& row) {
        return row.adjusted(rowInset, rowVerticalPadding, -rowInset, -rowVerticalPadding);
    }

    std::optional<QString> tagText(const ModelRow& row) const {
        const auto closed = closedAt_.constFind(row.id);
        if (closed == closedAt_.constEnd())
            return std::nullopt;
        return RecentlyClosedTagText::text(*closed, timeline_.entryDate(*closed));
    }

    // The tag's explanation over a tag, the whole name over a name (cut or not), else nothing.
    std::optional<QString> toolTipAt(const QPoint& point) const {
        const int index = rowAt(point);
        if (index < 0)
            return std::nullopt;
        const ModelRow& row = rows_.at(index);
        const ModelsTableCells cells = ModelsTableCells::make(row, clock_.now());
        const auto layout =
            layoutModelCell(columnsIn(contentRect(fullRowRect(index)), fitted_).model, cells, tagText(row));
        if (layout.tag && layout.tag->contains(point))
            return RecentlyClosedTagText::toolTip;
        if (layout.name.contains(point))
            return cells.name;
        return std::nullopt;
    }

    // Measures the rows of a new list whose untimed cells may differ from those measured under their id.
    void measureRows() {
        measurements_.update(rows_, [this](const ModelRow& row) {
            auto width = [this](const ModelsTableCells::Cell& cell) { return textWidth(int(cell.weight), cell.text); };
            const ModelsTableCells cells = ModelsTableCells::makeUntimed(row);
            RowNeeds needs;
            needs.owner = width(cells.owner);
            needs.runtime = width(cells.runtime);
            needs.params = width(cells.params);
            needs.size = width(cells.size);
            needs.state = width(cells.state);
            needs.model = dotSize + modelCellSpacing + std::min<qreal>(readableNameWidth, textWidth(nameWidthKey, cells.name));
            if (cells.quantization)
                needs.model += modelCellSpacing + textWidth(quantizationWidthKey, *cells.quantization);
            return needs;
        }, &ModelsTableCells::untimedAlike);
    }

    // How wide each column's texts are, the header's title included, and the narrowest the model
    // column reads at: its dot, a readable part of the longest name, its chip and its tag. The owner is
    // cut at its end where the table is narrow, so it asks for no more than its width (and for its whole
    // text where the model column can spare it); the time keeps its whole width, as its text changes
    // from one minute to the next without a new sample.
    void fitColumns() {
        const QFontMetricsF header(headerFont());
        QList<int> needs;
        for (const QString& title : columnTitles())
            needs.append(int(std::ceil(header.horizontalAdvance(title))));
        qreal modelMinimum = 0;
        int owner = 0;
        for (const RowNeeds& row : measurements_.measures()) {
            owner = std::max(owner, row.owner);
            needs[2] = std::max(needs[2], row.runtime);
            needs[3] = std::max(needs[3], row.params);
            needs[4] = std::max(needs[4], row.size);
            needs[5] = std::max(needs[5], row.state);
            modelMinimum = std::max(modelMinimum, row.model);
        }
        // Only the listed rows' tags count.
        const QDateTime now = clock_.now();
        for (auto closed = closedAt_.cbegin(); closed != closedAt_.cend(); ++closed) {
            if (const RowNeeds* row = measurements_.find(closed.key())) {
                const QString tag = RecentlyClosedTagText::text(*closed, MinuteTimeline::entryDate(*closed, now));
                modelMinimum = std::max(modelMinimum, row->model + modelCellSpacing + textWidth(tagWidthKey, tag));
            }
        }
        needs[1] = std::max(needs[1], std::min(spec_[1], owner));
        needs[6] = std::max(needs[6], spec_[6]);
        needs_ = needs;
        wants_ = QList<int>(needs.size(), 0);
        wants_[1] = owner;
        flexibleMinimum_ = std::max(int(std::ceil(modelMinimum)), needs[0]);
    }

    // How wide `text` is in a cell's font of the weight `fontKey`, the name's font or the quantization
    // chip, rounded up: a sample brings back mostly the texts of the last one, and measuring ten thousand
    // of them anew would hold up the window. Kept for the list's life; cleared past a bound.
    int textWidth(int fontKey, const QString& text) {
        const std::pair<int, QString> key{fontKey, text};
        const auto found = textWidths_.constFind(key);
        if (found != textWidths_.constEnd())
            return *found;
        if (textWidths_.size() >= maxRememberedWidths)
            textWidths_.clear();
        qreal measured = 0;
        if (fontKey == quantizationWidthKey)
            measured = capsuleSize(text, quantizationStyle()).width();
        else if (fontKey == tagWidthKey)
            measured = tagSize(text).width();
        else if (fontKey == nameWidthKey)
            measured = QFontMetricsF(nameFont()).horizontalAdvance(text);
        else
            measured = QFontMetricsF(designFont(12, QFont::Weight(fontKey))).horizontalAdvance(text);
        const int width = int(std::ceil(measured));
        textWidths_.insert(key, width);
        return width;
    }

    void refreshHover() {
        if (!hoverPoint_ || !viewport()->underMouse()) {
            setHovered(std::nullopt);
            return;
        }
        const int index = rowAt(*hoverPoint_);
        setHovered(index >= 0 ? std::optional<QString>(rows_.at(index).id) : std::nullopt);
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
        for (auto closed = closedAt_.cbegin(); closed != closedAt_.cend(); ++closed) {
            if (measurements_.find(closed.key()))
                anchors.append(*closed);
        }
        timeline_.setAnchors(anchors);
    }

    void scrollToRow(int index) {
        const qreal top = listVerticalPadding + index * rowHeight_;
        QScrollBar* bar = verticalScrollBar();
        if (top - listVerticalPadding < bar->value())
            bar->setValue(int(top - listVerticalPadding));
        else if (top + rowHeight_ + listVerticalPadding > bar->value() + viewport()->height())
            bar->setValue(int(std::ceil(top + rowHeight_ + listVerticalPadding - viewport()->height())));
    }

    void updateScrollRange() {
        const int available = viewport()->width() - 2 * int(listInset + rowInset);
        const int narrowest = minimumColumnsWidth(spec_, flexibleMinimum_, int(columnSpacing), needs_);
        const QList<int> fitted = widenedColumnWidths(
            fittedColumnWidths(spec_, flexibleMinimum_, std::max(available, narrowest), int(columnSpacing), needs_),
            spec_, flexibleMinimum_, wants_);
        if (fitted != fitted_) {
            fitted_ = fitted;
            table_->update();
        }
        horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
        horizontalScrollBar()->setSingleStep(int(rowHeight_));
        horizontalScrollBar()->setRange(0, std::max(0, narrowest - available));

        const int contentHeight = int(std::ceil(2 * listVerticalPadding + rows_.size() * rowHeight_));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(int(rowHeight_));
        verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
    }

    const Clock& clock_;
    QList<int> spec_;
    QList<int> needs_;
    QList<int> wants_;
    int flexibleMinimum_ = 0;
    QList<int> fitted_;
    ModelsTable* table_;
    MinuteTimeline timeline_;
    qreal rowHeight_ = 34;
    QList<ModelRow> rows_;
    std::optional<QString> selection_;
    QMap<QString, QDateTime> closedAt_;
    std::optional<QString> hovered_;
    std::optional<QPoint> hoverPoint_;
    // Font keys besides the cells' weights, and the bound of the measured texts kept.
    static constexpr int nameWidthKey = -1;
    static constexpr int quantizationWidthKey = -2;
    static constexpr int tagWidthKey = -3;
    static constexpr qsizetype maxRememberedWidths = 100'000;
    QHash<std::pair<int, QString>, int> textWidths_;
    // How wide one row's texts are, column by column; the model cell without the tag, which comes and
    // goes with the time.
    struct RowNeeds {
        int owner = 0;
        int runtime = 0;
        int params = 0;
        int size = 0;
        int state = 0;
        qreal model = 0;
    };
    RowMeasurements<ModelRow, RowNeeds> measurements_;
};

ModelsTable::ModelsTable(const Clock& clock, ModelsTableWidths widths, QWidget* parent)
    : QWidget(parent), list_(new ModelsTableList(clock, widths, this)) {
    auto* layout = new QVBoxLayout(this);
    const int headerHeight = int(std::ceil(QFontMetricsF(headerFont()).height() + 16));
    // The header and hairline are painted by the table itself above the list.
    layout->setContentsMargins(0, headerHeight + 1, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(list_);
    setFocusProxy(list_);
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

const QList<int>& ModelsTable::columnWidths() const {
    return list_->columnWidths();
}

QList<std::pair<QString, QString>> ModelsTable::shownCells(int index) const {
    return list_->shownCells(index);
}

QList<std::pair<QString, QString>> ModelsTable::shownHeaderTitles() const {
    const QFontMetricsF metrics(headerFont());
    QList<std::pair<QString, QString>> titles;
    for (qsizetype i = 0; i < columnTitles().size(); ++i) {
        const QString& title = columnTitles().at(i);
        titles.append({metrics.elidedText(title, Qt::ElideRight, list_->columnWidths().value(i)), title});
    }
    return titles;
}

std::optional<QString> ModelsTable::focusRowID() const {
    return list_->focusRowID();
}

bool ModelsTable::showsFocusMark() const {
    return list_->showsFocusMark();
}

void ModelsTable::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Palette& palette = paletteOf(this);
    const int headerBottom = list_->geometry().top() - 1;
    // Over the list's columns, moved sideways with them.
    const QRectF header(headerInset - list_->horizontalOffset(), 0, list_->contentWidth(), headerBottom);
    const Columns columns = columnsIn(header, list_->columnWidths());
    painter.setFont(headerFont());
    painter.setPen(palette.text3);
    const QRectF boxes[] = {columns.model, columns.owner, columns.runtime, columns.params,
                            columns.size,  columns.state, columns.lastRun};
    const Qt::Alignment alignments[] = {Qt::AlignLeft,  Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight,
                                        Qt::AlignRight, Qt::AlignLeft, Qt::AlignLeft};
    for (qsizetype i = 0; i < columnTitles().size(); ++i)
        drawElidedText(painter, boxes[i], columnTitles().at(i), alignments[i]);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, headerBottom + 0.5, width(), 0.5), palette.separator);
}

} // namespace tarnwell
