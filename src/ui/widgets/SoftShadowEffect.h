#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QPointF>

namespace tarnwell {

// Casts the drop shadow (SoftShadow) of what a widget draws, `offset` away, outside the widget's own
// rectangle: for a widget whose layout leaves no room to paint its shadow itself.
class SoftShadowEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    SoftShadowEffect(qreal blurRadius, QPointF offset, const QColor& color, QObject* parent = nullptr);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    qreal blurRadius_;
    QPointF offset_;
    QColor color_;
};

} // namespace tarnwell
