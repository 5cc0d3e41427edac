/*
 * Measures and draws capsules, symbols, dots and one-line texts straight onto a painter, with no
 * widget per item. capsuleSize is the single source of a capsule's dimensions, so a caller can
 * reserve the space drawCapsule will fill. Painter state is handled differently from one function
 * to the next: drawCapsule restores it, while paintModelDotAndName leaves its changes in place.
 */
#include "screens/kit/widgets/TablePainting.h"

#include "screens/kit/LoadedStateLook.h"
#include "ui/Palette.h"
#include "ui/widgets/SymbolImage.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnwell {

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QSizeF capsuleSize(const QString& text, const CapsuleStyle& style) {
    const QFontMetricsF metrics(style.font);
    return {std::ceil(metrics.horizontalAdvance(text)) + 2 * style.horizontalPadding,
            std::ceil(metrics.height()) + 2 * style.verticalPadding};
}

void drawCapsule(QPainter& painter, const QPointF& topLeft, const QString& text, const CapsuleStyle& style,
                 const QColor& textColor, const QColor& fill) {
    const QRectF box(topLeft, capsuleSize(text, style));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, fill);
    painter.setFont(style.font);
    painter.setPen(textColor);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

bool drawSymbol(QPainter& painter, const QString& symbolName, const QRectF& box, int size, const QColor& color,
                qreal devicePixelRatio) {
    const QPixmap pixmap = symbolPixmap(symbolName, size, color, devicePixelRatio);
    if (pixmap.isNull())
        return false;
    const QPointF origin(box.center().x() - size / 2.0, box.center().y() - size / 2.0);
    // The source rectangle is in the pixmap's own pixels, so a pixmap rendered for a dense screen
    // is still drawn `size` wide.
    painter.drawPixmap(QRectF(origin, QSizeF(size, size)), pixmap, QRectF(pixmap.rect()));
    return true;
}

// Pen, brush and font stay changed as well as the opacity, so a caller that needs its former state
// has to save it first.
void paintModelDotAndName(QPainter& painter, const Palette& palette, const LoadedStateLook& look, const QRectF& dot,
                          const QRectF& name, const QString& text, const QFont& font) {
    painter.setOpacity(look.contentOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(palette.*look.dotColor, look.dotOpacity));
    painter.drawEllipse(dot);
    painter.setFont(font);
    painter.setPen(palette.text);
    drawElidedText(painter, name, text, Qt::AlignLeft, Qt::ElideMiddle);
}

void drawElidedText(QPainter& painter, const QRectF& box, const QString& text, Qt::Alignment alignment,
                    Qt::TextElideMode elide) {
    // The text is measured in the painter's current font, which must therefore be set before the
    // call.
    const QFontMetricsF metrics(painter.font());
    painter.drawText(box, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine),
                     metrics.elidedText(text, elide, box.width()));
}

} // namespace tarnwell
