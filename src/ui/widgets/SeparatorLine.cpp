#include "ui/widgets/SeparatorLine.h"

#include "ui/widgets/PaletteScope.h"

#include <QPainter>

namespace tarnwell {

SeparatorLine::SeparatorLine(PaletteRole role, QWidget* parent) : QWidget(parent), role_(role) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SeparatorLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 0.5), paletteOf(this).*role_);
}

} // namespace tarnwell
