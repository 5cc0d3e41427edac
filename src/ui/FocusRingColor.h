#pragma once

#include "ui/Palette.h"

#include <QColor>

namespace tarnwell {

// How far apart two opaque colours are for the eye, 1 (the same) to 21 (black on white): the ratio of
// their relative luminances, each plus 0.05.
double contrastRatio(const QColor& first, const QColor& second);

// The colour of the focus ring around a control drawn on `surface`: the desktop theme's highlight, as
// the desktop marks focus, unless it stands out from the surface less than a focus mark must (3 to 1),
// as a pale highlight does on a light window; then the palette's accent, which does in both sets.
QColor focusRingColor(const QColor& desktopHighlight, const QColor& surface, const Palette& palette);

} // namespace tarnwell
