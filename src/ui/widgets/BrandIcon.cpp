/*
 * Paints a rounded gradient tile with a white brand mark on top, either as a fixed-size widget or
 * into a pixmap. Both routes go through the static paint and share one default corner radius.
 */
#include "ui/widgets/BrandIcon.h"

#include "ui/widgets/BrandMark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnwell {

namespace {
// Scales with the tile: a size of 40 gives a radius of 9.
qreal defaultCornerRadius(qreal size) {
    return 0.225 * size;
}
} // namespace

BrandIcon::BrandIcon(qreal size, std::optional<qreal> cornerRadius, QWidget* parent)
    : QWidget(parent), size_(size), cornerRadius_(cornerRadius) {
    // Widget sizes are whole numbers, so 22.5 takes a side of 23; size_ keeps the fraction for
    // painting.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

qreal BrandIcon::cornerRadius() const {
    return cornerRadius_.value_or(defaultCornerRadius(size_));
}

QSize BrandIcon::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void BrandIcon::paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, qreal devicePixelRatio) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, QColor(118, 87, 246));
    gradient.setColorAt(1, QColor(8, 120, 201));
    QPainterPath tile;
    tile.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(tile, gradient);
    // Restored before the mark is drawn, so the antialiasing hint set above carries over neither
    // to it nor to the caller's later drawing.
    painter.restore();
    paintBrandMark(painter, rect, Qt::white, devicePixelRatio);
}

QPixmap BrandIcon::pixmap(qreal size, std::optional<qreal> cornerRadius, qreal devicePixelRatio) {
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    // Set before the painter opens so that paint works in logical units: size 20 at ratio 2 fills
    // 40 pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, size, size), cornerRadius.value_or(defaultCornerRadius(size)),
          devicePixelRatio);
    return pixmap;
}

void BrandIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(0, 0, size_, size_), cornerRadius(), devicePixelRatioF());
}

} // namespace tarnwell
