/*
 * Paints the table of models and fits its columns to the texts in them. When the rows are
 * replaced, the inner list measures them, takes the widest text of each column and sets the column
 * widths from that. Cells are built afresh from a row whenever they are needed, and painting, tool
 * tips and the reported texts place the model cell with the same layout function, so they agree on
 * where a name lies. The outer table passes rows and queries on to the list. A text has to be
 * measured in the font it is painted in, or the columns will not fit.
 */
#include "screens/activity/widgets/ActivityTable.h"

#include "screens/kit/RowMeasurements.h"
#include "screens/kit/widgets/TablePainting.h"
#include "ui/Palette.h"
#include "ui/widgets/DesignFont.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <cmath>

namespace tarnwell {

namespace {

constexpr qreal dotSize = 7;
constexpr qreal modelCellSpacing = 8;
// The busy indicator of a figure still being measured.
constexpr QSizeF measuringSize(40, 6);

QFont nameFont() {
    return designFont(13, QFont::DemiBold);
}

QFont cellFont(QFont::Weight weight = QFont::Normal) {
    return designFont(12, weight);
}

// measureRows() makes the same choice of weight when it measures this column, so a change here has
// to be made there too.
QFont usedByFont(const UsedByCell& cell) {
    return cellFont(cell.isKnownOwner ? QFont::Medium : QFont::Normal);
}

// Measuring, layout and painting all take the badge's style from here, so the drawn capsule fills
// just the width kept for it.
CapsuleStyle badgeStyle() {
    return {designFont(10, QFont::Medium), 5, 1};
}

// Where the pieces of the model cell fall: the dot, the name (cut in the middle, never narrower than
// reads) and the badge after it.
struct ModelCellLayout {
    QRectF dot;
    QRectF name;
    // Set exactly when the row has a quantization; paintCells() relies on this when it
    // dereferences that text.
    std::optional<QPointF> badgeAt;
};

// Example: a cell from 0 to 200 with a badge 40 wide has its dot at 0 to 7 and its name at 15. The
// gap and badge take 48, leaving 137 for the name if readableNameWidth is no larger. A name of 180
// is cut to 137 and the badge starts at 160, ending at the cell's edge. A name of 90 keeps its
// width and the badge follows at 113.
ModelCellLayout layoutModelCell(const QRectF& cell, const ActivityTableCells& cells) {
    ModelCellLayout layout;
    const qreal midY = cell.center().y();
    layout.dot = QRectF(cell.left(), midY - dotSize / 2, dotSize, dotSize);
    const qreal x = layout.dot.right() + modelCellSpacing;
    QSizeF badge;
    qreal trailing = 0;
    if (cells.quantization) {
        badge = capsuleSize(*cells.quantization, badgeStyle());
        trailing = modelCellSpacing + badge.width();
    }
    // Rounded up, so that a fraction of a pixel does not cut a name that would fit.
    const qreal natural = std::ceil(QFontMetricsF(nameFont()).horizontalAdvance(cells.name));
    // In a very narrow cell the readable width wins over the room there is, and the badge moves
    // right along with the name.
    const qreal room = std::max<qreal>(readableNameWidth, cell.right() - x - trailing);
    layout.name = QRectF(x, cell.top(), std::min(natural, room), cell.height());
    if (cells.quantization)
        layout.badgeAt = QPointF(layout.name.right() + modelCellSpacing, midY - badge.height() / 2);
    return layout;
}

// The boxes of the four columns, model first.
struct Columns {
    QRectF model, runtime, usedBy, memory;
};

Columns columnsIn(const QList<QRectF>& boxes) {
    // value() gives an empty box for a column that is not there, where at() would require it to
    // exist.
    return {boxes.value(0), boxes.value(1), boxes.value(2), boxes.value(3)};
}

} // namespace

// The order of the work matters here: rowsReplaced() measures first and then fits the columns, and
// the paint and tool tip functions read the boxes that result from it.
class ActivityTableList : public PaintedRows<ActivityRow> {
public:
    ActivityTableList(const QList<TableColumn>& columns, QWidget* parent)
        : PaintedRows(columns, std::ceil(QFontMetricsF(nameFont()).height()), parent) {
        // No rows are measured yet, so this asks for zero in the three text columns and for the
        // dot and a readable name in the model column.
        fitColumns();
    }
    qsizetype measured() const { return measured_; }

    // `index` has to be a valid row, since at() does not tolerate one out of range. Nothing is
    // kept between calls, so the cells follow the current row and locale.
    ActivityTableCells cells(int index) const { return ActivityTableCells::make(rows().at(index), locale()); }

    // Each pair holds the text as cut to its box, then the whole text; the two are equal when
    // nothing is cut. The name is cut in the middle and the others at the end.
    QList<std::pair<QString, QString>> shownCells(int index) const {
        const ActivityTableCells cells = this->cells(index);
        const Columns columns = columnsIn(columnBoxes(contentRect(fullRowRect(index))));
        const ModelCellLayout layout = layoutModelCell(columns.model, cells);
        auto shown = [](const QFont& font, const QRectF& box, const QString& text) {
            return std::pair{QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()), text};
        };
        return {{QFontMetricsF(nameFont()).elidedText(cells.name, Qt::ElideMiddle, layout.name.width()), cells.name},
                shown(cellFont(), columns.runtime, cells.runtime),
                shown(usedByFont(cells.usedBy), columns.usedBy, cells.usedBy.text),
                shown(cellFont(), columns.memory, cells.memory)};
    }

protected:
    void rowsReplaced() override {
        // The measures have to be renewed before fitColumns() reads them, or the widths would
        // belong to the previous list.
        measureRows();
        fitColumns();
    }
    void forgetMeasurements() override { measurements_.forgetAll(); }

    void paintCells(QPainter& painter, const Palette& palette, int index, const QRectF& content) override {
        const ActivityTableCells cells = this->cells(index);
        const Columns columns = columnsIn(columnBoxes(content));
        const ModelCellLayout layout = layoutModelCell(columns.model, cells);
        paintModelDotAndName(painter, palette, cells, layout.dot, layout.name, cells.name, nameFont());
        if (layout.badgeAt)
            drawCapsule(painter, *layout.badgeAt, *cells.quantization, badgeStyle(), palette.text2, palette.tint);

        painter.setFont(cellFont());
        painter.setPen(palette.text2);
        drawElidedText(painter, columns.runtime, cells.runtime, Qt::AlignLeft);
        painter.setFont(usedByFont(cells.usedBy));
        painter.setPen(cells.usedBy.isKnownOwner ? palette.text : palette.text3);
        drawElidedText(painter, columns.usedBy, cells.usedBy.text, Qt::AlignLeft);
        // The busy bar takes the place of the memory text, so the two are not drawn over each
        // other.
        if (cells.isMeasuringMemory) {
            paintMeasuring(painter, columns.memory);
        } else {
            painter.setFont(cellFont());
            // The cells carry a pointer to a member of Palette, which is resolved here against the
            // palette in force at this paint.
            painter.setPen(palette.*cells.memoryColor);
            drawElidedText(painter, columns.memory, cells.memory, Qt::AlignRight);
        }
    }

    // The whole name over a name, cut or not.
    std::optional<QString> toolTipAt(int index, const QPoint& point) const override {
        const ActivityTableCells cells = this->cells(index);
        const ModelCellLayout layout =
            layoutModelCell(columnsIn(columnBoxes(contentRect(fullRowRect(index)))).model, cells);
        // The name's box has the height of the cell but only the width the name takes up, so the
        // dot, the badge and the empty space after them give no tip.
        if (layout.name.contains(point))
            return cells.name;
        return std::nullopt;
    }

private:
    // The style's busy bar, at the right of the memory column.
    void paintMeasuring(QPainter& painter, const QRectF& box) {
        QStyleOptionProgressBar bar;
        bar.initFrom(viewport());
        // Right-aligned and centred in height: a box ending at 300 with its middle at 20 gives a
        // bar at 260, 17 of 40 by 6. The style option takes whole pixels, hence the rounding.
        bar.rect = QRectF(box.right() - measuringSize.width(), box.center().y() - measuringSize.height() / 2,
                          measuringSize.width(), measuringSize.height())
                       .toRect();
        // Equal minimum and maximum ask the style for its busy look, as with a real progress bar.
        bar.minimum = 0;
        bar.maximum = 0;
        bar.textVisible = false;
        style()->drawControl(QStyle::CE_ProgressBar, &bar, &painter, viewport());
    }

    // Measures the rows of a new list whose cells may differ from those measured under their id.
    void measureRows() {
        // The Basis functions stand for what the measures depend on. If a new column or font
        // choice uses more of the row, the basis has to cover it as well, or an outdated width
        // could be kept.
        measurements_.update(rows(), [this](const ActivityRow& row) {
            const ActivityTableCells cells = ActivityTableCells::make(row, locale());
            RowNeeds needs;
            needs.runtime = textWidth(QFont::Normal, cells.runtime);
            needs.usedBy = textWidth(cells.usedBy.isKnownOwner ? QFont::Medium : QFont::Normal, cells.usedBy.text);
            // A figure still being measured needs room for the bar, not for its text.
            needs.memory = cells.isMeasuringMemory ? int(measuringSize.width()) : textWidth(QFont::Normal, cells.memory);
            if (cells.quantization)
                needs.badge = textWidth(badgeWidthKey, *cells.quantization);
            return needs;
        }, &ActivityTableCells::Basis::of, &ActivityTableCells::Basis::alike);
        // A running total over all lists, to which each update adds just the rows it measured.
        measured_ += measurements_.measuredLast();
    }

    // The model column reads at its dot, a readable part of the name and the widest badge; the other
    // columns ask for their widest texts.
    void fitColumns() {
        // Entry 0 stays zero because the model column's need is worked out separately below.
        QList<int> widest(4, 0);
        // The -1 tells "no badge in any row" apart from a badge of some width. Without a badge
        // neither it nor the gap before it is reserved; with a widest badge of 40 the model column
        // asks for 48 more.
        int badge = -1;
        for (const RowNeeds& row : measurements_.measures()) {
            widest[1] = std::max(widest[1], row.runtime);
            widest[2] = std::max(widest[2], row.usedBy);
            widest[3] = std::max(widest[3], row.memory);
            badge = std::max(badge, row.badge);
        }
        qreal model = dotSize + modelCellSpacing + readableNameWidth;
        if (badge >= 0)
            model += modelCellSpacing + badge;
        setCellWidths(widest, int(std::ceil(model)));
    }

    // How wide `text` is in a cell's font of `weight`, or on the badge.
    int textWidth(int weight, const QString& text) {
        // The weight is part of the key because the same text has a different width in each font.
        // The badge's key of -1 cannot clash with a weight, as font weights are positive.
        return textWidths_.width(weight, text, [weight](const QString& text) -> qreal {
            if (weight == badgeWidthKey)
                return capsuleSize(text, badgeStyle()).width();
            return QFontMetricsF(cellFont(QFont::Weight(weight))).horizontalAdvance(text);
        });
    }

    qsizetype measured_ = 0;
    // The key of the badge's width beside the cells' weights.
    static constexpr int badgeWidthKey = -1;
    TextWidths textWidths_;
    // How wide one row's texts are, column by column; -1 for a row without a badge.
    struct RowNeeds {
        int runtime = 0;
        int usedBy = 0;
        int memory = 0;
        int badge = -1;
    };
    RowMeasurements<ActivityRow, RowNeeds, ActivityTableCells::Basis> measurements_;
};

// The order of these columns is fixed by position elsewhere: columnsIn() and the entries of
// `widest` in fitColumns() count model, runtime, used by and memory as 0 to 3. Moving a column
// means changing all three places.
ActivityModelTable::ActivityModelTable(int runtimeWidth, int ownerWidth, int memoryWidth, QWidget* parent)
    : PaintedTable(parent),
      list_(new ActivityTableList({{QStringLiteral("Model"), 0, Qt::AlignLeft},
                                   {QStringLiteral("Runtime"), runtimeWidth, Qt::AlignLeft},
                                   {QStringLiteral("Used by"), ownerWidth, Qt::AlignLeft, 0, true},
                                   {QStringLiteral("Memory"), memoryWidth, Qt::AlignRight}},
                                  this)) {
    setList(list_);
}

void ActivityModelTable::setRows(const QList<ActivityRow>& rows) {
    list_->setRows(rows);
}

const QList<ActivityRow>& ActivityModelTable::rows() const {
    return list_->rows();
}

QStringList ActivityModelTable::rowIDs() const {
    QStringList ids;
    ids.reserve(rows().size());
    for (const ActivityRow& row : rows())
        ids.append(row.id);
    return ids;
}

// Searches from the top, so the first of several rows with the same id wins. An unknown id gives
// -1, which has to be ruled out before the result goes to cells() or shownCells().
int ActivityModelTable::indexOf(const QString& id) const {
    for (qsizetype i = 0; i < rows().size(); ++i) {
        if (rows().at(i).id == id)
            return int(i);
    }
    return -1;
}

ActivityTableCells ActivityModelTable::cells(int index) const {
    return list_->cells(index);
}

QList<std::pair<QString, QString>> ActivityModelTable::shownCells(int index) const {
    return list_->shownCells(index);
}

// Rows have to be handed over again with setRows() before the table can show them once more.
void ActivityModelTable::letGoOfRows() {
    list_->letGoOfRows();
}

// Counts measurements, not rows present, so it tells how much measuring the updates have really
// caused.
qsizetype ActivityModelTable::rowsMeasured() const {
    return list_->measured();
}

} // namespace tarnwell
