#include "screens/activity/widgets/MemorySections.h"

#include "screens/activity/MemoryBreakdown.h"
#include "screens/activity/MemorySparklinePoints.h"
#include "screens/kit/widgets/InspectorPieces.h"
#include "ui/SharedTexts.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwell {

BreakdownBar::BreakdownBar(PaletteRole color, double fraction, QWidget* parent)
    : QWidget(parent), color_(color), fraction_(fraction) {
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BreakdownBar::setFraction(double fraction) {
    if (fraction == fraction_)
        return;
    fraction_ = fraction;
    update();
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

void MemorySparkline::setSamples(const QList<quint64>& samples) {
    if (samples == samples_)
        return;
    samples_ = samples;
    update();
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

MemoryBreakdownSection::MemoryBreakdownSection(QWidget* parent)
    : QWidget(parent), total_(new InspectorValueRow(QStringLiteral("Total"), formatMemoryBytes(0))) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(new InspectorSectionHeader(QStringLiteral("Memory"), MemoryFigureSource::measured));
    stack->addWidget(total_);
    stack->addWidget(new InspectorSectionHeader(QStringLiteral("Breakdown"), MemoryFigureSource::estimated));
    const struct {
        QString label;
        PaletteRole color;
    } parts[] = {{QStringLiteral("Weights"), &Palette::accent},
                 {QStringLiteral("KV cache"), &Palette::warnDot},
                 {QStringLiteral("Overhead"), &Palette::text3}};
    for (const auto& part : parts) {
        auto* group = new QVBoxLayout;
        group->setSpacing(4);
        Part shown{new InspectorValueRow(part.label, formatMemoryBytes(0)), new BreakdownBar(part.color, 0)};
        group->addWidget(shown.row);
        group->addWidget(shown.bar);
        stack->addLayout(group);
        parts_.append(shown);
    }
    stack->addWidget(new PaletteLabel(
        QStringLiteral("Total comes from the runtime or process footprint. The weights / KV / overhead split is an "
                       "estimate from the model\u2019s size and quantisation \u2014 the system does not break that "
                       "down."),
        designFont(11), &Palette::text3, true));
}

void MemoryBreakdownSection::setBreakdown(const MemoryBreakdown& breakdown) {
    breakdown_ = breakdown;
    total_->setValue(formatMemoryBytes(breakdown.total));
    const quint64 bytes[] = {breakdown.weights, breakdown.kvCache, breakdown.overhead};
    for (qsizetype i = 0; i < parts_.size(); ++i) {
        parts_[i].row->setValue(formatMemoryBytes(bytes[i]));
        parts_[i].bar->setFraction(breakdownFraction(bytes[i], breakdown.total));
    }
}

RecentMemorySection::RecentMemorySection(QWidget* parent)
    : QWidget(parent), notEnough_(new PaletteLabel(notEnoughHistoryText, designFont(11), &Palette::text3, true)), chart_(new QWidget),
      sparkline_(new MemorySparkline({}, &Palette::accent, 0.12)),
      caption_(new PaletteLabel(QString(), designFont(11), &Palette::text3)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new InspectorSectionHeader(QStringLiteral("Recent memory"), MemoryFigureSource::measured));
    auto* chart = new QVBoxLayout(chart_);
    chart->setContentsMargins(0, 0, 0, 0);
    chart->setSpacing(8);
    chart->addWidget(sparkline_);
    chart->addWidget(caption_);
    stack->addWidget(notEnough_);
    stack->addWidget(chart_);
    chart_->hide();
}

void RecentMemorySection::setSamples(const QList<quint64>& samples) {
    // One face or the other; the hidden one takes no room.
    const bool enough = samples.size() >= 2;
    notEnough_->setVisible(!enough);
    chart_->setVisible(enough);
    if (!enough)
        return;
    sparkline_->setSamples(samples);
    const QString caption = recentMemoryCaption(samples);
    if (caption != caption_->text())
        caption_->setText(caption);
}

} // namespace tarnwell
