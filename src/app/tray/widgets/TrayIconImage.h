#pragma once

#include "app/tray/TrayStatus.h"

#include <QColor>
#include <QIcon>

namespace tarnwell {

// The tray icon: the product mark in `color` at every size trays ask for, its sweep filled while a
// model is loaded, with the attention dot in its upper right corner. Trays give an icon no room
// outside its square, so the dot sits inside the corner, cut out of the mark by a clear ring.
QIcon trayStatusIcon(bool anyModelLoaded, AttentionDot dot, const QColor& color);

// The dot's colour: the system red at 90 % opacity, or opaque orange; invalid for no dot.
QColor attentionDotColor(AttentionDot dot);

} // namespace tarnwell
