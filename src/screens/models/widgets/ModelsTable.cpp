#include "screens/models/widgets/ModelsTable.h"

#include "platform/Clock.h"
#include "screens/kit/RowMeasurements.h"
#include "screens/kit/widgets/TablePainting.h"
#include "screens/models/MinuteTimeline.h"
#include "screens/models/ModelsTableCells.h"
#include "ui/widgets/DesignFont.h"
#include "ui/Palette.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnwell {

namespace {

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

// The x-ranges of the seven columns, model column first, as the list places them.
struct Columns {
    QRectF model, owner, runtime, params, size, state, lastRun;
};

Columns columnsIn(const QList<QRectF>& boxes) {
    return {boxes.value(0), boxes.value(1), boxes.value(2), boxes.value(3),
            boxes.value(4), boxes.value(5), boxes.value(6)};
}

QList<TableColumn> modelsColumns(const ModelsTableWidths& widths) {
    auto width = [](qreal points) { return int(std::lround(points)); };
    return {{QStringLiteral("Model"), 0, Qt::AlignLeft},
            {QStringLiteral("Used by"), width(widths.owner), Qt::AlignLeft, 0, true},
            {QStringLiteral("Runtime"), width(widths.runtime), Qt::AlignLeft},
            {QStringLiteral("Params"), width(widths.params), Qt::AlignRight},
            {QStringLiteral("Size"), width(widths.size), Qt::AlignRight},
            {QStringLiteral("State"), width(widths.state), Qt::AlignLeft},
            {QStringLiteral("Last observed"), width(widths.lastRun), Qt::AlignLeft, 0, false, true}};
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

// The scrolling list of the Models table's rows.
class ModelsTableList : public PaintedRows<ModelRow> {
public:
    ModelsTableList(const Clock& clock, const ModelsTableWidths& widths, QWidget* parent)
        : PaintedRows(modelsColumns(widths), std::ceil(QFontMetricsF(nameFont()).height()), parent), clock_(clock),
          timeline_(clock, this) {
        connect(&timeline_, &MinuteTimeline::entryReached, viewport(), qOverload<>(&QWidget::update));
        fitColumns();
    }

    void setRecentlyClosedAt(const QMap<QString, QDateTime>& closedAt) {
        closedAt_ = closedAt;
        refreshTimeline();
        fitColumns();
        rowsChanged();
    }

    bool isTimelineRunning() const { return timeline_.isRunning(); }

    // The texts of row `index` as drawn now, each beside its whole text: model name, then the six
    // fixed columns.
    QList<std::pair<QString, QString>> shownCells(int index) const {
        const ModelRow& row = rows().at(index);
        const QRectF content = contentRect(fullRowRect(index));
        const Columns columns = columnsIn(columnBoxes(content));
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
    void rowsReplaced() override {
        measureRows();
        refreshTimeline();
        fitColumns();
    }
    void forgetMeasurements() override {
        measurements_.forgetAll();
        tagWidths_.clear();
        refreshTimeline();
    }

    void paintCells(QPainter& painter, const Palette& palette, int index, const QRectF& content) override {
        const ModelRow& row = rows().at(index);
        const ModelsTableCells cells = ModelsTableCells::make(row, clock_.now());
        const std::optional<QString> tag = tagText(row);

        const Columns columns = columnsIn(columnBoxes(content));
        const ModelCellLayout layout = layoutModelCell(columns.model, cells, tag);
        paintModelDotAndName(painter, palette, cells, layout.dot, layout.name, cells.name, nameFont());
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
    }

    // The tag's explanation over a tag, the whole name over a name (cut or not), else nothing.
    std::optional<QString> toolTipAt(int index, const QPoint& point) const override {
        const ModelRow& row = rows().at(index);
        const ModelsTableCells cells = ModelsTableCells::make(row, clock_.now());
        const auto layout =
            layoutModelCell(columnsIn(columnBoxes(contentRect(fullRowRect(index)))).model, cells, tagText(row));
        if (layout.tag && layout.tag->contains(point))
            return RecentlyClosedTagText::toolTip;
        if (layout.name.contains(point))
            return cells.name;
        return std::nullopt;
    }

private:
    void paintTag(QPainter& painter, const Palette& palette, const QRectF& box, const QString& text) {
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, faded(palette.warn, 0.15));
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

    std::optional<QString> tagText(const ModelRow& row) const {
        const auto closed = closedAt_.constFind(row.id);
        if (closed == closedAt_.constEnd())
            return std::nullopt;
        return RecentlyClosedTagText::text(*closed, timeline_.entryDate(*closed));
    }

    // Measures the rows of a new list whose untimed cells may differ from those measured under their id.
    void measureRows() {
        measurements_.update(rows(), [this](const ModelRow& row) {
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
        }, &ModelsTableCells::UntimedBasis::of, &ModelsTableCells::UntimedBasis::alike);
    }

    // How wide each column's texts are, the header's title included, and the narrowest the model
    // column reads at: its dot, a readable part of the longest name, its chip and its tag. The owner is
    // cut at its end where the table is narrow, so it asks for no more than its width (and for its whole
    // text where the model column can spare it); the time keeps its whole width, as its text changes
    // from one minute to the next without a new sample.
    void fitColumns() {
        QList<int> widest(7, 0);
        qreal modelMinimum = 0;
        for (const RowNeeds& row : measurements_.measures()) {
            widest[1] = std::max(widest[1], row.owner);
            widest[2] = std::max(widest[2], row.runtime);
            widest[3] = std::max(widest[3], row.params);
            widest[4] = std::max(widest[4], row.size);
            widest[5] = std::max(widest[5], row.state);
            modelMinimum = std::max(modelMinimum, row.model);
        }
        // Only the listed rows' tags count.
        const qint64 now = clock_.now().toMSecsSinceEpoch();
        for (auto closed = closedAt_.cbegin(); closed != closedAt_.cend(); ++closed) {
            if (const RowNeeds* row = measurements_.find(closed.key()))
                modelMinimum = std::max(modelMinimum, row->model + modelCellSpacing + tagWidth(*closed, now));
        }
        setCellWidths(widest, int(std::ceil(modelMinimum)));
    }

    // How wide the tag of a model closed at `closedAt` is at `now` (milliseconds since the epoch). Its text
    // follows the whole minutes since it closed alone ("Closed 2m ago"), so it is made and measured once
    // for each count of minutes, not for every tag at every sample: thousands of models may have closed
    // in the last minutes.
    int tagWidth(const QDateTime& closedAt, qint64 now) {
        const qint64 anchor = closedAt.toMSecsSinceEpoch();
        const qint64 minutes = (MinuteTimeline::entryTime(anchor, now) - anchor) / minuteMs;
        const auto known = tagWidths_.constFind(minutes);
        if (known != tagWidths_.constEnd())
            return *known;
        // Only a clock set far off gives many counts.
        if (tagWidths_.size() >= 64)
            tagWidths_.clear();
        const int width = textWidth(
            tagWidthKey, RecentlyClosedTagText::text(closedAt, closedAt.addMSecs(minutes * minuteMs)));
        tagWidths_.insert(minutes, width);
        return width;
    }

    // How wide `text` is in a cell's font of the weight `fontKey`, the name's font or the quantization
    // chip.
    int textWidth(int fontKey, const QString& text) {
        return textWidths_.width(fontKey, text, [fontKey](const QString& text) -> qreal {
            if (fontKey == quantizationWidthKey)
                return capsuleSize(text, quantizationStyle()).width();
            if (fontKey == tagWidthKey)
                return tagSize(text).width();
            if (fontKey == nameWidthKey)
                return QFontMetricsF(nameFont()).horizontalAdvance(text);
            return QFontMetricsF(designFont(12, QFont::Weight(fontKey))).horizontalAdvance(text);
        });
    }

    // Only the tags of rows on the list count: a closed model hidden by the filter wakes nothing.
    void refreshTimeline() {
        QList<qint64> anchors;
        anchors.reserve(closedAt_.size());
        for (auto closed = closedAt_.cbegin(); closed != closedAt_.cend(); ++closed) {
            if (measurements_.find(closed.key()))
                anchors.append(closed->toMSecsSinceEpoch());
        }
        timeline_.setAnchorTimes(std::move(anchors));
    }

    const Clock& clock_;
    MinuteTimeline timeline_;
    QMap<QString, QDateTime> closedAt_;
    // Font keys besides the cells' weights.
    static constexpr int nameWidthKey = -1;
    static constexpr int quantizationWidthKey = -2;
    static constexpr int tagWidthKey = -3;
    TextWidths textWidths_;
    static constexpr qint64 minuteMs = std::chrono::milliseconds(MinuteTimeline::step).count();
    // How wide a tag is, by the whole minutes since its model closed.
    QHash<qint64, int> tagWidths_;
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
    RowMeasurements<ModelRow, RowNeeds, ModelsTableCells::UntimedBasis> measurements_;
};

ModelsTable::ModelsTable(const Clock& clock, ModelsTableWidths widths, QWidget* parent)
    : PaintedTable(parent), list_(new ModelsTableList(clock, widths, this)) {
    setList(list_);
}

void ModelsTable::letGoOfRows() {
    list_->letGoOfRows();
}

void ModelsTable::setRows(const QList<ModelRow>& rows) {
    list_->setRows(rows);
}

const QList<ModelRow>& ModelsTable::rows() const {
    return list_->rows();
}

void ModelsTable::setRecentlyClosedAt(const QMap<QString, QDateTime>& closedAt) {
    list_->setRecentlyClosedAt(closedAt);
}

bool ModelsTable::isTagTimelineRunning() const {
    return list_->isTimelineRunning();
}

QList<std::pair<QString, QString>> ModelsTable::shownCells(int index) const {
    return list_->shownCells(index);
}

} // namespace tarnwell
