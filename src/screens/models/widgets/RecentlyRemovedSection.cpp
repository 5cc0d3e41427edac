/*
 * Paints a strip that lists removed models and keeps the age shown beside each one current. The
 * section paints the header, background and hairline itself, while a child scroll area, laid out
 * below the header, paints the rows. New models enter through the section, which sizes the list
 * before passing them on; the list stores them, hands their removal times to its minute timeline
 * and resets its scroll range. When the timeline reports an entry, the list repaints and works out
 * the age texts again, so no text is stored. The header's count is read from the list's models, so
 * both parts draw from one copy.
 */
#include "screens/models/widgets/RecentlyRemovedSection.h"

#include "platform/Clock.h"
#include "screens/models/MinuteTimeline.h"
#include "screens/models/ModelsScreenController.h"
#include "screens/kit/widgets/PaintedTable.h"
#include "screens/kit/widgets/TablePainting.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SlimScrollBars.h"

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwell {

namespace {

// The table's insets, so the removed rows line up with the rows above them.
constexpr qreal listInset = PaintedRowList::listInset;
constexpr qreal rowInset = PaintedRowList::rowInset;
// Used above and below the text, so it adds 14 to each row's height; paintRow takes the same
// amount off again to find the text's box.
constexpr qreal rowVerticalPadding = 7;
constexpr qreal runtimeWidth = 88;
constexpr qreal removedWidth = 128;
constexpr qreal spacing = 12;

int headerHeight() {
    // 10 above, 6 below, the tallest item (the 12-point title) between.
    return int(std::ceil(QFontMetricsF(designFont(12, QFont::DemiBold)).height())) + 16;
}

} // namespace

// The rows, drawn as they scroll into view.
class RecentlyRemovedList : public QAbstractScrollArea {
public:
    RecentlyRemovedList(const Clock& clock, QWidget* parent)
        : QAbstractScrollArea(parent), clock_(clock), timeline_(clock, this) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        drawScrollBarsInPalette(this);
        // The section paints its translucent tint behind this child, and a viewport that filled
        // its own background would cover it.
        viewport()->setAutoFillBackground(false);
        // Replaces the starting value of 30 with the height the name's font needs. Painting and
        // the scroll step use this stored value.
        rowHeight_ = rowHeight();
        connect(&timeline_, &MinuteTimeline::entryReached, viewport(), qOverload<>(&QWidget::update));
    }

    // Replaces the whole list. The scroll range depends on the number of models and the timeline
    // on their removal times, so both follow the assignment to models_.
    void setModels(const QList<ModelLifecycleTracker::RemovedModel>& models) {
        models_ = models;
        QList<QDateTime> anchors;
        for (const auto& model : models_)
            anchors.append(model.removedAt);
        timeline_.setAnchors(anchors);
        updateScrollRange();
        viewport()->update();
    }
    const QList<ModelLifecycleTracker::RemovedModel>& models() const { return models_; }
    // The rows and the padding of 6 under the last.
    static int contentHeight(qsizetype rows) { return int(std::ceil(rows * rowHeight() + 6)); }
    // With rows 30 high, three models need 3 * 30 + 6 = 96; an empty list still needs 6.
    int contentHeight() const { return contentHeight(models_.size()); }
    static qreal rowHeight() {
        return std::ceil(QFontMetricsF(designFont(13, QFont::Medium)).height()) + 2 * rowVerticalPadding;
    }
    bool isTimelineRunning() const { return timeline_.isRunning(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = paletteOf(this);
        const int offset = verticalScrollBar()->value();
        // The first row touching the area to repaint. With rows 30 high, scrolled by 45 and
        // repainting from the top, 45 / 30 gives row 1, whose top then lies at -15, partly
        // scrolled out.
        const int first = std::max(0, int((event->rect().top() + offset) / rowHeight_));
        for (int index = first; index < models_.size(); ++index) {
            const QRectF row(listInset, index * rowHeight_ - offset, viewport()->width() - 2 * listInset, rowHeight_);
            // Rows run downwards in order, so once one starts below the area, the rest do too.
            if (row.top() > event->rect().bottom())
                break;
            paintRow(painter, palette, models_.at(index), row);
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        updateScrollRange();
    }

private:
    void paintRow(QPainter& painter, const Palette& palette, const ModelLifecycleTracker::RemovedModel& model,
                  const QRectF& row) {
        // The columns are placed from the right, and the name gets what is left. In a content box
        // from 0 to 600, the removal time takes 472 to 600, the runtime 372 to 460 and the name
        // area 0 to 360.
        const QRectF content = row.adjusted(rowInset, rowVerticalPadding, -rowInset, -rowVerticalPadding);
        const QRectF removedBox(content.right() - removedWidth, content.top(), removedWidth, content.height());
        const QRectF runtimeBox(removedBox.left() - spacing - runtimeWidth, content.top(), runtimeWidth, content.height());
        const QRectF nameArea(content.left(), content.top(), std::max<qreal>(0, runtimeBox.left() - spacing - content.left()),
                              content.height());

        // A hollow circle: the model is gone.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(faded(palette.text3, 0.5), 1));
        // The pen is 1 wide and centred on the outline, so a circle of 6 moved in by 0.5 covers
        // exactly the 7 that nameLeft allows for it.
        painter.drawEllipse(QRectF(nameArea.left() + 0.5, nameArea.center().y() - 3, 6, 6));

        const CapsuleStyle badge{designFont(10, QFont::Medium), 5, 1};
        const bool hasBadge = model.quantization && !model.quantization->isEmpty();
        // Includes the gap of 8 before the badge, so a long name is cut while the badge stays
        // whole. In a name area from 0 to 360 with a badge 40 wide, the name may take 360 - 15 -
        // 48 = 297. A shorter name keeps its own width, and the badge follows it directly.
        const qreal badgeWidth = hasBadge ? capsuleSize(*model.quantization, badge).width() + 8 : 0;
        const QFont nameFont = designFont(13, QFont::Medium);
        const qreal nameLeft = nameArea.left() + 7 + 8;
        const qreal nameWidth = std::max<qreal>(
            0, std::min(std::ceil(QFontMetricsF(nameFont).horizontalAdvance(model.name)), nameArea.right() - nameLeft - badgeWidth));
        painter.setFont(nameFont);
        painter.setPen(palette.text2);
        drawElidedText(painter, QRectF(nameLeft, content.top(), nameWidth, content.height()), model.name, Qt::AlignLeft,
                       Qt::ElideMiddle);
        if (hasBadge) {
            const QSizeF size = capsuleSize(*model.quantization, badge);
            drawCapsule(painter, QPointF(nameLeft + nameWidth + 8, content.center().y() - size.height() / 2),
                        *model.quantization, badge, palette.text3, palette.tint);
        }

        painter.setFont(designFont(12));
        painter.setPen(palette.text3);
        drawElidedText(painter, runtimeBox, displayName(model.runtime), Qt::AlignLeft);
        // The age is worked out at the timeline's entry date for this removal, not at the moment
        // of painting, so the text keeps step with the entries that trigger a repaint.
        drawElidedText(painter, removedBox,
                       ModelsScreenController::removedAgoText(model.removedAt, timeline_.entryDate(model.removedAt)),
                       Qt::AlignLeft);
    }

    void updateScrollRange() {
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(int(rowHeight_));
        // Content of 306 in a viewport of 200 scrolls from 0 to 106. Content that fits gives a
        // range of 0 to 0, which hides the bar under the as-needed policy.
        verticalScrollBar()->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    }

    const Clock& clock_;
    MinuteTimeline timeline_;
    qreal rowHeight_ = 30;
    QList<ModelLifecycleTracker::RemovedModel> models_;
};

RecentlyRemovedSection::RecentlyRemovedSection(const Clock& clock, int maxListHeight, QWidget* parent)
    : QWidget(parent), maxListHeight_(maxListHeight), list_(new RecentlyRemovedList(clock, this)) {
    auto* layout = new QVBoxLayout(this);
    // The top margin keeps the list clear of what paintEvent draws: 1 for the hairline, then the
    // header. A change to the header's height must reach both places, which is why they share
    // headerHeight().
    layout->setContentsMargins(0, 1 + headerHeight(), 0, 0);
    layout->setSpacing(0);
    layout->addWidget(list_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RecentlyRemovedSection::setModels(const QList<ModelLifecycleTracker::RemovedModel>& models) {
    // The height first, so the scroll range is worked out against the list's final size.
    list_->setFixedHeight(std::min(maxListHeight_, RecentlyRemovedList::contentHeight(models.size())));
    list_->setModels(models);
    // The list repaints only its own viewport; the count in the header belongs to this widget.
    update();
}

const QList<ModelLifecycleTracker::RemovedModel>& RecentlyRemovedSection::models() const {
    return list_->models();
}

QAbstractScrollArea* RecentlyRemovedSection::list() const {
    return list_;
}

bool RecentlyRemovedSection::isTimelineRunning() const {
    return list_->isTimelineRunning();
}

void RecentlyRemovedSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = paletteOf(this);
    painter.fillRect(rect(), faded(palette.sunken, 0.5));
    painter.fillRect(QRectF(0, 0, width(), 0.5), palette.separator);

    // The header: symbol, title, count capsule, and the note at the right.
    const QRectF header(20, 1 + 10, width() - 40, headerHeight() - 16);
    qreal x = header.left();
    if (!drawSymbol(painter, QStringLiteral("trash"), QRectF(x, header.top(), 11, header.height()), 11, palette.text3,
                    devicePixelRatioF()))
        x -= 11 + 7;
    x += 11 + 7;
    const QFont titleFont = designFont(12, QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(palette.text2);
    const qreal titleWidth = std::ceil(QFontMetricsF(titleFont).horizontalAdvance(ModelsScreenController::removedTitle));
    painter.drawText(QRectF(x, header.top(), titleWidth, header.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     ModelsScreenController::removedTitle);
    x += titleWidth + 7;
    const CapsuleStyle count{designFont(11, QFont::DemiBold), 6, 1};
    const QString countText = QString::number(models().size());
    const QSizeF countSize = capsuleSize(countText, count);
    drawCapsule(painter, QPointF(x, header.center().y() - countSize.height() / 2), countText, count, palette.text3,
                palette.tint);
    x += countSize.width() + 7;
    painter.setFont(designFont(11));
    painter.setPen(palette.text3);
    // The note gets only the width left after the count and is cut when that is too narrow.
    drawElidedText(painter, QRectF(x, header.top(), header.right() - x, header.height()),
                   ModelsScreenController::removedNote, Qt::AlignRight);
}

} // namespace tarnwell
