#include "screens/reports/widgets/ReportsMemoryChart.h"

#include "ui/SoftShadow.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tarnwell {

namespace {

constexpr qreal stackSpacing = 4;
constexpr qreal axisRowHeight = 14;
constexpr qreal zeroColumnWidth = 28;
constexpr qreal axisSpacing = 6;

QFont digitsFont(qreal points, QFont::Weight weight = QFont::Normal) {
    // The desktop's sans fonts draw digits of one width already; Qt 6.4 cannot ask for them.
    return designFont(points, weight);
}

QString timeOfDayText(const QDateTime& date) {
    const QLocale locale;
    // The C locale's short style carries seconds, which crowd the axis; every real locale's does not.
    const QString format = locale.language() == QLocale::C ? QStringLiteral("HH:mm")
                                                           : locale.timeFormat(QLocale::ShortFormat);
    return locale.toString(date.toLocalTime().time(), format);
}

QPen dashedPen(const QColor& color, qreal width) {
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt counts dash lengths in pen widths; the design counts points.
    pen.setDashPattern({3 / width, 3 / width});
    return pen;
}

} // namespace

ReportsMemoryChart::ReportsMemoryChart(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ReportsMemoryChart::setHistory(QList<MemorySample> samples, MemoryHistoryBuilder::Presentation presentation) {
    samples_ = std::move(samples);
    presentation_ = presentation;
    update();
}

void ReportsMemoryChart::setColors(const Colors& colors) {
    colors_ = colors;
    update();
}

QRectF ReportsMemoryChart::plotRect() const {
    const qreal labelHeight = QFontMetricsF(digitsFont(10)).height();
    const qreal top = labelHeight + stackSpacing;
    const qreal bottom = height() - axisRowHeight - stackSpacing;
    return QRectF(0, top, width(), std::max<qreal>(0, bottom - top));
}

ReportsChartGeometry ReportsMemoryChart::geometryForPlot() const {
    const QRectF plot = plotRect();
    return ReportsChartGeometry(samples_, presentation_, plot.width(), plot.height());
}

void ReportsMemoryChart::mouseMoveEvent(QMouseEvent* event) {
    const QRectF plot = plotRect();
    const QPointF position = event->position();
    if (plot.contains(position))
        hoverX_ = geometryForPlot().hoverPosition(position.x() - plot.left());
    else
        hoverX_.reset();
    update();
    QWidget::mouseMoveEvent(event);
}

void ReportsMemoryChart::leaveEvent(QEvent* event) {
    hoverX_.reset();
    update();
    QWidget::leaveEvent(event);
}

void ReportsMemoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Computed once per drawing and shared by the data layers, the scrub and the axis.
    const ReportsChartGeometry geometry = geometryForPlot();

    painter.setFont(digitsFont(10));
    painter.setPen(colors_.label);
    const qreal labelHeight = QFontMetricsF(painter.font()).height();
    painter.drawText(QRectF(0, 0, width(), labelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     reportByteText(geometry.scaleBytes()));

    const QRectF plot = plotRect();
    painter.save();
    painter.translate(plot.topLeft());
    paintPlot(painter, geometry);
    paintScrub(painter, geometry);
    painter.restore();

    paintAxis(painter, geometry);
}

void ReportsMemoryChart::paintPlot(QPainter& painter, const ReportsChartGeometry& geometry) const {
    const qreal w = geometry.width();
    const qreal h = geometry.height();

    painter.setPen(dashedPen(faded(colors_.guide, 0.55), 0.5));
    for (const double y : geometry.guideHeights())
        painter.drawLine(QPointF(0, y), QPointF(w, y));
    painter.setPen(QPen(colors_.guide, 1));
    painter.drawLine(QPointF(0, h), QPointF(w, h));

    const bool enoughPoints = geometry.points().size() >= 2;
    const auto presentation = geometry.presentation();
    if (enoughPoints && presentation != MemoryHistoryBuilder::Presentation::waiting) {
        const bool active = presentation == MemoryHistoryBuilder::Presentation::active;
        const auto runs = geometry.runs();
        if (active) {
            for (const auto& run : runs) {
                QPainterPath area;
                area.moveTo(run.first().x(), h);
                for (const QPointF& point : run)
                    area.lineTo(point);
                area.lineTo(run.last().x(), h);
                area.closeSubpath();
                painter.fillPath(area, colors_.fill);
            }
        }
        const QColor lineColor = active ? colors_.line : faded(colors_.line, 0.55);
        QPen linePen(lineColor, active ? 1.75 : 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        linePen.setMiterLimit(10);
        painter.setPen(linePen);
        painter.setBrush(Qt::NoBrush);
        for (const auto& run : runs)
            painter.drawPolyline(run.constData(), static_cast<int>(run.size()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(lineColor);
        for (const QPointF& dot : geometry.isolatedPoints())
            painter.drawEllipse(dot, ReportsChartGeometry::dotRadius, ReportsChartGeometry::dotRadius);
    }

    if (const auto placeholder = reportsChartPlaceholder(presentation)) {
        painter.setFont(designFont(12, QFont::Medium));
        const QFontMetricsF metrics(painter.font());
        const QSizeF textSize(metrics.horizontalAdvance(*placeholder), metrics.height());
        const QSizeF boxSize(textSize.width() + 20, textSize.height() + 12);
        const QRectF box(QPointF((w - boxSize.width()) / 2, (h - boxSize.height()) / 2), boxSize);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        painter.fillPath(path, faded(paletteOf(this).text, 0.04));
        painter.setPen(colors_.muted);
        painter.drawText(box, Qt::AlignCenter, *placeholder);
    }
}

void ReportsMemoryChart::paintScrub(QPainter& painter, const ReportsChartGeometry& geometry) const {
    const auto target = geometry.scrubTarget(hoverX_);
    if (!target)
        return;
    const qreal w = geometry.width();
    const qreal h = geometry.height();
    const QPointF p = target->point;
    const Palette& palette = paletteOf(this);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(dashedPen(faded(colors_.line, 0.45), 1));
    painter.drawLine(QPointF(p.x(), 0), QPointF(p.x(), h));
    painter.setPen(dashedPen(faded(colors_.line, 0.28), 1));
    painter.drawLine(QPointF(0, p.y()), QPointF(w, p.y()));

    painter.setPen(QPen(faded(palette.text, 0.12), 0.5));
    painter.setBrush(colors_.line);
    painter.drawEllipse(p, 3.5 - 0.25, 3.5 - 0.25);

    // The value badge at the plot's left edge.
    painter.setFont(digitsFont(10, QFont::DemiBold));
    const QString value = reportByteText(target->sample.bytes);
    QFontMetricsF badgeMetrics(painter.font());
    const QSizeF badgeSize(badgeMetrics.horizontalAdvance(value) + 12, badgeMetrics.height() + 6);
    const QRectF badge(ReportsChartGeometry::valueBadgeOrigin(p, h), badgeSize);
    QPainterPath badgePath;
    badgePath.addRoundedRect(badge, 4, 4);
    painter.fillPath(badgePath, colors_.line);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, value);

    // The time readout near the marker.
    painter.setFont(digitsFont(10, QFont::Medium));
    const QString time = timeOfDayText(target->sample.date);
    QFontMetricsF timeMetrics(painter.font());
    const QSizeF readoutSize(timeMetrics.horizontalAdvance(time) + 14, timeMetrics.height() + 8);
    const QPointF centre = ReportsChartGeometry::timeReadoutCentre(p, w, h);
    const QRectF readout(centre - QPointF(readoutSize.width() / 2, readoutSize.height() / 2), readoutSize);
    QPainterPath readoutPath;
    readoutPath.addRoundedRect(readout, 5, 5);
    // A soft shadow (blur radius 3, one point down), made once per readout size and kept.
    if (readoutShadowSize_ != readoutSize || readoutShadowRatio_ != devicePixelRatioF()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(0, 0), readoutSize), 5, 5);
        readoutShadow_ = SoftShadow::of(shape, 3, QColor(0, 0, 0, 31), devicePixelRatioF());
        readoutShadowSize_ = readoutSize;
        readoutShadowRatio_ = devicePixelRatioF();
    }
    painter.drawImage(readout.topLeft() + readoutShadow_.origin + QPointF(0, 1), readoutShadow_.image);
    painter.fillPath(readoutPath, palette.window);
    // Only the edge: the brush still holds the marker's colour.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(faded(colors_.guide, 0.8), 0.5));
    painter.drawPath(readoutPath);
    painter.setPen(palette.text);
    painter.drawText(readout, Qt::AlignCenter, time);
}

void ReportsMemoryChart::paintAxis(QPainter& painter, const ReportsChartGeometry& geometry) const {
    painter.setFont(digitsFont(10));
    painter.setPen(colors_.label);
    const QRectF row(0, height() - axisRowHeight, width(), axisRowHeight);
    painter.drawText(QRectF(row.left(), row.top(), zeroColumnWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("0"));
    const auto ticks = geometry.ticks();
    if (geometry.presentation() != MemoryHistoryBuilder::Presentation::active || ticks.isEmpty())
        return;
    const QRectF strip(row.left() + zeroColumnWidth + axisSpacing, row.top(),
                       std::max<qreal>(0, row.width() - zeroColumnWidth - axisSpacing), row.height());
    const QFontMetricsF metrics(painter.font());
    const int count = static_cast<int>(ticks.size());
    for (int index = 0; index < count; ++index) {
        const QString label = timeOfDayText(ticks[index]);
        const qreal labelWidth = metrics.horizontalAdvance(label);
        const qreal centre = strip.left() + ReportsChartGeometry::tickLabelCentre(index, count, strip.width());
        painter.drawText(QRectF(centre - labelWidth / 2, strip.top(), labelWidth, strip.height()), Qt::AlignCenter,
                         label);
    }
}

} // namespace tarnwell
