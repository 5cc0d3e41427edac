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

OnboardingMarkGeometry OnboardingMarkGeometry::forSize(Kind kind, qreal points) {
    OnboardingMarkGeometry mark;
    mark.strokeWidth = points / 6;
    // Corners of the mark inside the square, half a stroke in from its edges so the round caps stay in.
    const qreal inset = mark.strokeWidth / 2;
    const qreal left = inset;
    const qreal right = points - inset;
    if (kind == Kind::check) {
        mark.path.moveTo(left, 0.55 * points);
        mark.path.lineTo(0.38 * points, 0.84 * points);
        mark.path.lineTo(right, 0.18 * points);
    } else {
        const qreal near = 0.1 * points + inset;
        const qreal far = points - near;
        mark.path.moveTo(near, near);
        mark.path.lineTo(far, far);
        mark.path.moveTo(far, near);
        mark.path.lineTo(near, far);
    }
    return mark;
}

QRectF OnboardingMarkGeometry::inkBounds() const {
    const qreal half = strokeWidth / 2;
    return path.boundingRect().adjusted(-half, -half, half, half);
}

} // namespace tarnwell
