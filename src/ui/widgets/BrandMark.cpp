#include "ui/widgets/BrandMark.h"

#include "ui/BrandMarkGeometry.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace tarnwell {

namespace {

// Strokes the outline and scope and fills the sweep and blip, all in `color`; the sweep at
// `sweepOpacity`.
void paintPaths(QPainter& painter, const BrandMarkGeometry::Paths& paths, const QColor& color,
                qreal sweepOpacity) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, paths.frameLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(paths.outline);
    if (paths.showsSweep) {
        QColor sweep = color;
        sweep.setAlphaF(static_cast<float>(color.alphaF() * sweepOpacity));
        painter.fillPath(paths.sweep, sweep);
    }
    pen.setWidthF(paths.scopeLineWidth);
    painter.setPen(pen);
    painter.drawPath(paths.scope);
    painter.fillPath(paths.blip, color);
    painter.restore();
}

} // namespace

void paintBrandMark(QPainter& painter, const QRectF& rect, const QColor& color, qreal devicePixelRatio) {
    const auto style =
        BrandMarkGeometry::Style::forPixelSize(std::min(rect.width(), rect.height()) * devicePixelRatio);
    const auto paths =
        BrandMarkGeometry::flippedVertically(BrandMarkGeometry::paths(style, std::nullopt, rect), rect);
    paintPaths(painter, paths, color, 0.18);
}

bool drawBrandMarkIcon(QPainter* painter, bool showsSweep, const QRectF& rect, qreal pointSize) {
    if (!painter || !painter->isActive()) {
        return false;
    }
    const auto style = BrandMarkGeometry::Style::forPixelSize(pointSize * 2);
    const auto paths =
        BrandMarkGeometry::flippedVertically(BrandMarkGeometry::paths(style, showsSweep, rect), rect);
    paintPaths(*painter, paths, Qt::black, 0.22);
    return true;
}

QIcon brandMarkTrayIcon(bool showsSweep, const QColor& color) {
    QIcon icon;
    for (const int pixels : {16, 22, 24, 32, 48, 64}) {
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The tray's mark is a 16-point icon whatever resolution the panel asks for, so every pixmap
        // carries the same detail (the second size class), only sharper.
        drawBrandMarkIcon(&painter, showsSweep, QRectF(0, 0, pixels, pixels), trayIconPointSize);
        // Drawn in black like a template image; recolouring keeps each part's opacity.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

BrandMark::BrandMark(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void BrandMark::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        update();
    }
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBrandMark(painter, QRectF(rect()), color_, devicePixelRatioF());
}

} // namespace tarnwell
