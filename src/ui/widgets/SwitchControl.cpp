#include "ui/widgets/SwitchControl.h"

#include "ui/Palette.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"

#include <QPainter>

namespace tarnwell {

SwitchControl::SwitchControl(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Like the desktop's switches, a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchControl::sizeHint() const {
    return {32, 18};
}

void SwitchControl::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    const QColor trackFill = isChecked() ? palette.accent : palette.controlBorder;
    painter.setBrush(trackFill);
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), height() / 2.0, palette.sunken, trackFill);
}

} // namespace tarnwell
