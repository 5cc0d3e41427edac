#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

namespace tarnwell {

// A shadow of `shape` in `color`, blurred like a drop shadow of blur radius `blurRadius` points (a
// Gaussian of half that spread), drawn at `devicePixelRatio`. `origin` is where the image's top-left
// corner goes, in the shape's coordinates, so drawing the image there puts the shadow right under the
// shape; offset it to cast it.
struct SoftShadow {
    QImage image;
    QPointF origin;

    static SoftShadow of(const QPainterPath& shape, qreal blurRadius, const QColor& color, qreal devicePixelRatio);
};

} // namespace tarnwell
