#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

namespace tarnwell {

// The one drop shadow every view casts: a shadow of a shape in `color`, blurred like a drop shadow of
// blur radius `blurRadius` points (a Gaussian of half that spread). `origin` is where the image's
// top-left corner goes, in the shape's coordinates, so drawing the image there puts the shadow right
// under the shape; offset it to cast it.
struct SoftShadow {
    QImage image;
    QPointF origin;

    // The shadow of `shape`, drawn at `devicePixelRatio`.
    static SoftShadow of(const QPainterPath& shape, qreal blurRadius, const QColor& color, qreal devicePixelRatio);
    // The shadow of what `image` covers (its alpha), at the image's own pixel ratio; `origin` is in the
    // image's coordinates, its top-left corner at (0, 0).
    static SoftShadow of(const QImage& image, qreal blurRadius, const QColor& color);
    // How far, in whole points, a shadow of `blurRadius` reaches past its shape: room to leave for it.
    static int reach(qreal blurRadius);
};

} // namespace tarnwell
