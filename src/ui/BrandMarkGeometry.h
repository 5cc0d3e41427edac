#pragma once

#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <optional>

namespace tarnwell {

// The product mark as vector paths: a rounded frame with ticks on both sides, an open scope ring with
// a hand, a faint sweep wedge and a blip in the ring's gap. Smaller marks get fewer ticks, thicker
// strokes and no sweep, so the mark stays legible at tray sizes.
namespace BrandMarkGeometry {

struct Style {
    QList<double> ticks;   // tick heights in the unit square
    double frameLineRatio; // outline stroke width as a fraction of the side
    double scopeLineRatio; // scope stroke width as a fraction of the side
    double blipRadius;     // in unit-square units
    double scale;          // fraction of the available square the unit square fills
    bool showsSweep;       // whether the sweep is drawn when the caller does not say

    // The style for a mark drawn `pixelSize` device pixels across.
    static Style forPixelSize(double pixelSize);

    friend bool operator==(const Style&, const Style&) = default;
};

struct Paths {
    QPainterPath outline; // stroked with frameLineWidth
    QPainterPath scope;   // stroked with scopeLineWidth
    QPainterPath sweep;   // filled, translucent
    QPainterPath blip;    // filled
    double frameLineWidth = 0;
    double scopeLineWidth = 0;
    bool showsSweep = false;
};

// The mark for `rect`: the unit square (y pointing up) scaled to the shorter side times the style's
// scale and centred in the rectangle. `showsSweep` overrides the style's choice when given.
Paths paths(const Style& style, std::optional<bool> showsSweep, const QRectF& rect);

// The same paths mirrored top to bottom inside `rect`, for painting where y points down (all of Qt).
Paths flippedVertically(const Paths& paths, const QRectF& rect);

} // namespace BrandMarkGeometry

} // namespace tarnwell
