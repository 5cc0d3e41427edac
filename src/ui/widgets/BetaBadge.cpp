/*
 * Draws a small capsule with bold text in the palette's accent colour. The compact flag picks the
 * font size and padding, sizeHint measures with both, and paintEvent draws the capsule at exactly
 * that size, so measuring and painting stay in step.
 */
#include "ui/widgets/BetaBadge.h"

#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnwell {

namespace {
const QString badgeText = QStringLiteral("BETA");
} // namespace

BetaBadge::BetaBadge(bool compact, QWidget* parent) : QWidget(parent), compact_(compact) {
    setAccessibleName(QStringLiteral("Beta"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

QFont BetaBadge::textFont() const {
    QFont font = designFont(compact_ ? 9 : 10, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

QMargins BetaBadge::padding() const {
    return compact_ ? QMargins(5, 1, 5, 1) : QMargins(6, 2, 6, 2);
}

// Text extents can be fractional, so they are rounded up before the padding is added: a 27.3 by
// 12.1 text becomes 28 by 13, then 38 by 15 when compact.
QSize BetaBadge::sizeHint() const {
    const QFontMetricsF metrics(textFont());
    const QSize text(static_cast<int>(std::ceil(metrics.horizontalAdvance(badgeText))),
                     static_cast<int>(std::ceil(metrics.height())));
    return text.grownBy(padding());
}

void BetaBadge::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize size = sizeHint();
    // Centres the capsule at its hinted size rather than stretching it when the widget is larger.
    const QRectF capsule(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), size);
    QColor fill = palette.accent;
    fill.setAlphaF(0.12f);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, fill);
    painter.setFont(textFont());
    painter.setPen(palette.accent);
    painter.drawText(capsule, Qt::AlignCenter, badgeText);
}

} // namespace tarnwell
