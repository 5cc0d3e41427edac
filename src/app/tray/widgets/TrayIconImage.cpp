/*
 * Builds the tray icon bitmap by bitmap: it takes the mark at each size it comes in, erases a
 * circle in the upper right corner and paints the attention dot into that gap. Without a dot the
 * mark is returned as it is.
 */
#include "app/tray/widgets/TrayIconImage.h"

#include "ui/widgets/BrandMark.h"

#include <QPainter>

namespace tarnwell {

QColor attentionDotColor(AttentionDot dot) {
    switch (dot) {
    case AttentionDot::red: {
        QColor red(0xff, 0x3b, 0x30);
        red.setAlphaF(0.9f);
        return red;
    }
    case AttentionDot::orange:
        return QColor(0xff, 0x95, 0x00);
    case AttentionDot::none:
        break;
    }
    return {};
}

QIcon trayStatusIcon(bool anyModelLoaded, AttentionDot dot, const QColor& color) {
    const QIcon mark = brandMarkTrayIcon(anyModelLoaded, color);
    if (dot == AttentionDot::none)
        return mark;
    QIcon icon;
    for (const QSize& size : mark.availableSizes()) {
        QImage image = mark.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A 6-point dot with a 1-point ring on a 16-point icon, scaled to this size.
        const qreal unit = image.width() / 16.0;
        // At 32 pixels unit is 2, so the dot is 12 wide, the ring 2, and the cleared circle 16
        // wide from x = 16. Below 16 pixels the ring stays 1 pixel wide, so a gap remains.
        const qreal diameter = 6 * unit;
        const qreal ring = std::max<qreal>(1.0, unit);
        const QRectF outer(image.width() - diameter - 2 * ring, 0, diameter + 2 * ring, diameter + 2 * ring);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Clear makes the pixels transparent whatever the brush colour, so the panel shows through
        // the ring.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.drawEllipse(outer);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setBrush(attentionDotColor(dot));
        painter.drawEllipse(outer.adjusted(ring, ring, -ring, -ring));
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace tarnwell
