#include "screens/activity/widgets/InspectorPieces.h"

#include "screens/activity/MemoryBreakdown.h"
#include "screens/activity/MemorySparklinePoints.h"
#include "ui/SharedTexts.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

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

QString memoryFigureSourceWord(MemoryFigureSource source) {
    return source == MemoryFigureSource::measured ? QStringLiteral("Measured") : QStringLiteral("Estimated");
}

InspectorSectionHeader::InspectorSectionHeader(const QString& title, MemoryFigureSource source, QWidget* parent)
    : QWidget(parent), title_(new PaletteLabel(title, designFont(11, QFont::DemiBold), &Palette::text3)),
      source_(source) {
    const bool measured = source == MemoryFigureSource::measured;
    auto* badge = new CapsuleBadge(memoryFigureSourceWord(source), designFont(10, QFont::DemiBold),
                                   measured ? &Palette::text3 : &Palette::warn,
                                   measured ? &Palette::text3 : &Palette::warn, measured ? 0.12 : 0.15, 6, 1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(badge, 0, Qt::AlignVCenter);
}

QString InspectorSectionHeader::title() const {
    return title_->text();
}

InspectorValueRow::InspectorValueRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(new PaletteLabel(label, designFont(12), &Palette::text2)),
      value_(new PaletteLabel(value, designFont(12), &Palette::text)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(value_, 0, Qt::AlignVCenter);
}

QString InspectorValueRow::label() const {
    return label_->text();
}

QString InspectorValueRow::value() const {
    return value_->text();
}

InspectorCard::InspectorCard(bool alignTop, QWidget* parent)
    : RoundedSurface(9, &Palette::sunken, parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(12, 10, 12, 10);
    row_->setSpacing(8);
    row_->setAlignment(alignTop ? (Qt::AlignLeft | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignVCenter));
}

InspectorNoteCard::InspectorNoteCard(const QString& symbol, const QString& text, QWidget* parent)
    : InspectorCard(true, parent), icon_(new SymbolIcon(symbol, 11, &Palette::text3)),
      text_(new PaletteLabel(text, designFont(12), &Palette::text2, true)) {
    // The symbol sits a point below the first line's top, level with its letters.
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 1, 0, 0);
    iconColumn->addWidget(icon_);
    iconColumn->addStretch(1);
    row()->addLayout(iconColumn);
    row()->addWidget(text_, 1);
}

QString InspectorNoteCard::symbol() const {
    return icon_->symbol();
}

QString InspectorNoteCard::text() const {
    return text_->text();
}

InspectorActionButton::InspectorActionButton(const QString& symbol, const QString& title, bool isPrimary,
                                             QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), isPrimary_(isPrimary) {
    setText(title);
    setFont(designFont(13, isPrimary ? QFont::DemiBold : QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
}

QSize InspectorActionButton::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 11 + 6 + 24, fontMetrics().height() + 16};
}

QSize InspectorActionButton::minimumSizeHint() const {
    return {60, sizeHint().height()};
}

void InspectorActionButton::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.6);
    const QRectF surface = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(surface, 7, 7);
    painter.fillPath(path, isPrimary_ ? palette.accent : palette.sunken);
    if (!isPrimary_) {
        painter.setPen(QPen(faded(palette.controlBorder, 0.5), 0.5));
        painter.drawPath(path);
    }
    if (isDown())
        painter.fillPath(path, QColor(0, 0, 0, 24));
    const QColor labelColor = isPrimary_ ? QColor(Qt::white) : palette.text;
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int symbolSize = 11;
    const int labelWidth = symbolSize + 6 + textWidth;
    const int left = (width() - labelWidth) / 2;
    const QPixmap icon = symbolPixmap(symbol_, symbolSize, labelColor, devicePixelRatioF());
    if (!icon.isNull())
        painter.drawPixmap(QRect(left, (height() - symbolSize) / 2, symbolSize, symbolSize), icon);
    painter.setPen(labelColor);
    painter.drawText(QRect(left + symbolSize + 6, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
}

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
