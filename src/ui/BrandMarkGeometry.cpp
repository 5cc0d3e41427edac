/*
 * Draws the mark in a unit square with y pointing up, then places it in the target rectangle with
 * one transform. A caller picks a Style by size, passes it to paths and, for a y-down painter,
 * mirrors the result with flippedVertically. Stroke widths are no part of a path, so they are
 * scaled separately by the same side.
 */
#include "ui/BrandMarkGeometry.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwell::BrandMarkGeometry {

namespace {

constexpr QPointF centre(0.5, 0.5);
constexpr double scopeRadius = 0.225;
constexpr double sweepRadius = 0.216;

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

QPointF onCircle(double radius, double radians) {
    return {centre.x() + radius * std::cos(radians), centre.y() + radius * std::sin(radians)};
}

QRectF circleBounds(double radius) {
    return {centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius};
}

// QPainterPath measures arc angles for a y-down space; in this y-up unit square the same call with
// negated angles runs anticlockwise from `start`.
void arcAnticlockwise(QPainterPath& path, double radius, double startRadians, double endRadians) {
    // arcTo first draws a line from the current point to the arc's start, so callers put the path
    // there beforehand.
    path.arcTo(circleBounds(radius), -degrees(startRadians), -degrees(endRadians - startRadians));
}

} // namespace

Style Style::forPixelSize(double pixelSize) {
    // Each bound belongs to the next style up: 21.9 gets one tick, 22 gets two, 34 gets three and
    // the sweep.
    if (pixelSize < 22) {
        return {{0.5}, 0.105, 0.095, 0.058, 0.88, false};
    }
    if (pixelSize < 34) {
        return {{0.36, 0.64}, 0.092, 0.082, 0.052, 0.87, false};
    }
    if (pixelSize < 110) {
        return {{0.33, 0.5, 0.67}, 0.082, 0.072, 0.047, 0.85, true};
    }
    return {{0.33, 0.5, 0.67}, 0.076, 0.066, 0.043, 0.84, true};
}

Paths paths(const Style& style, std::optional<bool> showsSweep, const QRectF& rect) {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0.18, 0.18, 0.64, 0.64), 0.15, 0.15);
    for (const double tick : style.ticks) {
        outline.moveTo(0.08, tick);
        outline.lineTo(0.18, tick);
        outline.moveTo(0.82, tick);
        outline.lineTo(0.92, tick);
    }

    // The ring runs from straight down anticlockwise through 230 degrees, leaving open the part
    // between 140 and 270 degrees where the blip sits; the hand points at 45 degrees.
    constexpr double ringStart = 3 * std::numbers::pi / 2;
    // This is 500 degrees, 140 plus a full turn, so that subtracting the 270 of ringStart gives a
    // positive 230.
    constexpr double ringEnd = 25 * std::numbers::pi / 9;
    QPainterPath scope;
    scope.moveTo(onCircle(scopeRadius, ringStart));
    arcAnticlockwise(scope, scopeRadius, ringStart, ringEnd);
    scope.moveTo(centre);
    scope.lineTo(onCircle(scopeRadius, std::numbers::pi / 4));

    // The wedge runs from 8 degrees up to the hand at 45, and its smaller radius keeps it within
    // the ring.
    constexpr double sweepStart = 8 * std::numbers::pi / 180;
    QPainterPath sweep;
    sweep.moveTo(centre);
    sweep.lineTo(onCircle(sweepRadius, sweepStart));
    arcAnticlockwise(sweep, sweepRadius, sweepStart, std::numbers::pi / 4);
    sweep.closeSubpath();

    QPainterPath blip;
    blip.addEllipse(onCircle(scopeRadius, 220 * std::numbers::pi / 180), style.blipRadius, style.blipRadius);

    const double side = std::min(rect.width(), rect.height()) * style.scale;
    // Puts the unit square's middle on the rectangle's centre: for 100 by 60 at the origin and
    // scale 0.85, side is 51 and the offset 24.5, 4.5.
    const QTransform place(side, 0, 0, side, rect.center().x() - side / 2, rect.center().y() - side / 2);

    Paths result;
    result.outline = place.map(outline);
    result.scope = place.map(scope);
    result.sweep = place.map(sweep);
    result.blip = place.map(blip);
    result.frameLineWidth = side * style.frameLineRatio;
    result.scopeLineWidth = side * style.scopeLineRatio;
    result.showsSweep = showsSweep.value_or(style.showsSweep);
    return result;
}

Paths flippedVertically(const Paths& paths, const QRectF& rect) {
    // Maps y to top + bottom - y, so in a rectangle from 10 to 30 a point at 12 goes to 28; a
    // second flip undoes it.
    const QTransform flip(1, 0, 0, -1, 0, rect.top() + rect.bottom());
    Paths result = paths;
    result.outline = flip.map(paths.outline);
    result.scope = flip.map(paths.scope);
    result.sweep = flip.map(paths.sweep);
    result.blip = flip.map(paths.blip);
    return result;
}

} // namespace tarnwell::BrandMarkGeometry
