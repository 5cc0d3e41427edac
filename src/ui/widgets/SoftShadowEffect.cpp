#include "ui/widgets/SoftShadowEffect.h"

#include "ui/SoftShadow.h"

#include <QPainter>

namespace tarnwell {

SoftShadowEffect::SoftShadowEffect(qreal blurRadius, QPointF offset, const QColor& color, QObject* parent)
    : QGraphicsEffect(parent), blurRadius_(blurRadius), offset_(offset), color_(color) {}

QRectF SoftShadowEffect::boundingRectFor(const QRectF& rect) const {
    const qreal reach = SoftShadow::reach(blurRadius_);
    return rect.united(rect.translated(offset_).adjusted(-reach, -reach, reach, reach));
}

void SoftShadowEffect::draw(QPainter* painter) {
    QPoint at;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::NoPad);
    if (source.isNull()) {
        drawSource(painter);
        return;
    }
    const SoftShadow shadow = SoftShadow::of(source.toImage(), blurRadius_, color_);
    painter->drawImage(QPointF(at) + shadow.origin + offset_, shadow.image);
    painter->drawPixmap(at, source);
}

} // namespace tarnwell
