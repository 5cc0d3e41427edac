#include "screens/activity/widgets/MemorySections.h"

#include "screens/activity/MemoryBreakdown.h"
#include "screens/activity/MemorySparklinePoints.h"
#include "screens/kit/widgets/InspectorPieces.h"
#include "ui/SharedTexts.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnwell {

namespace {

QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace

BreakdownBar::BreakdownBar(PaletteRole color, double fraction, QWidget* parent)
    : QWidget(parent), color_(color), fraction_(fraction) {
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

qreal BreakdownBar::fillWidth() const {
    const qreal product = width() * fraction_;
    return std::isfinite(product) && product > 0 ? product : 0;
}

void BreakdownBar::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    painter.setBrush(palette.tint);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const qreal fill = fillWidth();
    if (fill > 0) {
        painter.setBrush(palette.*color_);
        painter.drawRoundedRect(QRectF(0, 0, fill, height()), std::min(radius, fill / 2), radius);
    }
}

MemorySparkline::MemorySparkline(const QList<quint64>& samples, PaletteRole lineColor, qreal fillOpacity,
                                 QWidget* parent)
    : QWidget(parent), samples_(samples), lineColor_(lineColor), fillOpacity_(fillOpacity) {
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MemorySparkline::paintEvent(QPaintEvent*) {
    const QList<QPointF> points = sparklinePoints(samples_, width(), height());
    if (points.isEmpty())
        return;
    const QColor line = paletteOf(this).*lineColor_;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath area(QPointF(points.first().x(), height()));
    for (const QPointF& point : points)
        area.lineTo(point);
    area.lineTo(QPointF(points.last().x(), height()));
    area.closeSubpath();
    painter.fillPath(area, faded(line, fillOpacity_));

    QPainterPath stroke(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        stroke.lineTo(points[i]);
    QPen pen(line, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(stroke, pen);
}

void addMemoryBreakdownSection(QVBoxLayout* stack, const MemoryBreakdown& breakdown) {
    stack->addWidget(new InspectorSectionHeader(QStringLiteral("Memory"), MemoryFigureSource::measured));
    stack->addWidget(new InspectorValueRow(QStringLiteral("Total"), formatMemoryBytes(breakdown.total)));
    stack->addWidget(new InspectorSectionHeader(QStringLiteral("Breakdown"), MemoryFigureSource::estimated));
    const struct {
        QString label;
        quint64 bytes;
        PaletteRole color;
    } parts[] = {{QStringLiteral("Weights"), breakdown.weights, &Palette::accent},
                 {QStringLiteral("KV cache"), breakdown.kvCache, &Palette::warnDot},
                 {QStringLiteral("Overhead"), breakdown.overhead, &Palette::text3}};
    for (const auto& part : parts) {
        auto* group = new QVBoxLayout;
        group->setSpacing(4);
        group->addWidget(new InspectorValueRow(part.label, formatMemoryBytes(part.bytes)));
        group->addWidget(new BreakdownBar(part.color, breakdownFraction(part.bytes, breakdown.total)));
        stack->addLayout(group);
    }
    stack->addWidget(new PaletteLabel(
        QStringLiteral("Total comes from the runtime or process footprint. The weights / KV / overhead split is an "
                       "estimate from the model\u2019s size and quantisation \u2014 the system does not break that "
                       "down."),
        designFont(11), &Palette::text3, true));
}

void addRecentMemorySection(QVBoxLayout* stack, const QList<quint64>& samples) {
    stack->addWidget(new InspectorSectionHeader(QStringLiteral("Recent memory"), MemoryFigureSource::measured));
    if (samples.size() < 2) {
        stack->addWidget(new PaletteLabel(notEnoughHistoryText, designFont(11), &Palette::text3, true));
        return;
    }
    stack->addWidget(new MemorySparkline(samples, &Palette::accent, 0.12));
    stack->addWidget(new PaletteLabel(recentMemoryCaption(samples), designFont(11), &Palette::text3));
}

} // namespace tarnwell
