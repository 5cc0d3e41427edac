#include "ui/widgets/DesignFont.h"

#include <QApplication>

namespace tarnwell {

QFont designFont(qreal points, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(qMax(1, qRound(points)));
    font.setWeight(weight);
    return font;
}

} // namespace tarnwell
