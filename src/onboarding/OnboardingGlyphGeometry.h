#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace tarnwell {

// The onboarding's brand glyph in a square of `size`: a dot and two concentric quarter arcs through
// the upper-right quarter, from straight above the centre to straight right of it. All radii follow the
// side; the outer arc touches the top and right edges, so half of its line falls outside the square.
struct OnboardingGlyphGeometry {
    QPointF centre;
    qreal dotRadius;
    qreal innerRadius;
    qreal outerRadius;

    static OnboardingGlyphGeometry forSize(qreal size);
    // The two arcs as one open path (y pointing down), to stroke with round caps.
    QPainterPath arcs() const;
};

// The permission page's check and cross as a bold symbol of `points` would draw them, centred in a
// square of that side: the check spans nearly the whole width, the cross most of it, with strokes a
// sixth of the side, so both read at a glance beside their text. The theme's symbolic icons draw these
// marks thin and small inside their square, too small at this size.
struct OnboardingMarkGeometry {
    enum class Kind { check, cross };
    QPainterPath path;
    qreal strokeWidth;

    static OnboardingMarkGeometry forSize(Kind kind, qreal points);
    // The square the stroked mark covers, its caps included.
    QRectF inkBounds() const;
};

} // namespace tarnwell
