#pragma once

#include <QFont>

namespace tarnwell {

// The application font at a size given in the design's points, which are device-independent pixels
// (so a 13-point caption is 13 pixels tall at 1x, as the layouts' point measures assume).
QFont designFont(qreal points, QFont::Weight weight = QFont::Normal);

} // namespace tarnwell
