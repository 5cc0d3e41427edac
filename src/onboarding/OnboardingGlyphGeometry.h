#pragma once

#include <QPainterPath>
#include <QPointF>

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

} // namespace tarnwell
