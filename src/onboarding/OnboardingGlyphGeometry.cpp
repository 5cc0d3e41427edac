#include "onboarding/OnboardingGlyphGeometry.h"

namespace tarnwell {

OnboardingGlyphGeometry OnboardingGlyphGeometry::forSize(qreal size) {
    return {QPointF(size / 2, size / 2), 0.1 * size, 0.32 * size, 0.5 * size};
}

QPainterPath OnboardingGlyphGeometry::arcs() const {
    QPainterPath path;
    for (const qreal radius : {innerRadius, outerRadius}) {
        const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        // Qt counts angles counter-clockwise with y up: from 90° (straight above) down to 0° (right).
        path.arcMoveTo(box, 90);
        path.arcTo(box, 90, -90);
    }
    return path;
}

} // namespace tarnwell
