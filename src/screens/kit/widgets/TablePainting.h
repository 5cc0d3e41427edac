#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QLabel;
class QPainter;

namespace tarnwell {

struct LoadedStateLook;
struct Palette;

// Small drawing steps the painted tables and the Models screen's views share.

void setLabelColor(QLabel* label, const QColor& color);

// A text on a capsule, the way quantisation badges and counts are drawn.
struct CapsuleStyle {
    QFont font;
    qreal horizontalPadding = 5;
    qreal verticalPadding = 1;
};
QSizeF capsuleSize(const QString& text, const CapsuleStyle& style);
// Draws the capsule at `topLeft`, vertically as tall as its text and padding.
void drawCapsule(QPainter& painter, const QPointF& topLeft, const QString& text, const CapsuleStyle& style,
                 const QColor& textColor, const QColor& fill);

// The symbol `size` points square centred in `box`; false when the icon theme has no such symbol.
bool drawSymbol(QPainter& painter, const QString& symbolName, const QRectF& box, int size, const QColor& color,
                qreal devicePixelRatio);

// The start of a model's row in a painted table: the content's opacity from `look`, its state dot in
// `dot` and its name in `name`, cut in the middle where it does not fit. Leaves the opacity set.
void paintModelDotAndName(QPainter& painter, const Palette& palette, const LoadedStateLook& look, const QRectF& dot,
                          const QRectF& name, const QString& text, const QFont& font);

// A text drawn on one line in `box`, cut with an ellipsis where it does not fit.
void drawElidedText(QPainter& painter, const QRectF& box, const QString& text, Qt::Alignment alignment,
                    Qt::TextElideMode elide = Qt::ElideRight);

} // namespace tarnwell
