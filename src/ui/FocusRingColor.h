#pragma once

#include "ui/Palette.h"

#include <QColor>

namespace tarnwell {

// How far apart two opaque colours are for the eye, 1 (the same) to 21 (black on white): the ratio of
// their relative luminances, each plus 0.05.
double contrastRatio(const QColor& first, const QColor& second);

// The least contrast a focus mark must have with what lies directly behind it.
inline constexpr double focusMarkContrast = 3.0;

// The colour of the focus ring stroked just inside a control's edge. `backdrop` is the opaque colour
// directly behind the ring: the control's own fill there (an accent-filled button, a selected row, a
// switch's track), else the surface the control sits on, which is `surround`, the colour the ring borders
// on its outer side. The first of the desktop theme's highlight (the desktop's own focus colour), the
// palette's accent, white and black that stands out from both by focusMarkContrast, so the mark is seen
// against the fill and is not taken for the fill's own edge on the surface; where none does (a fill
// far from its surface), the first that stands out from the backdrop. White or black always does.
QColor focusRingColor(const QColor& desktopHighlight, const QColor& backdrop, const QColor& surround,
                      const Palette& palette);

} // namespace tarnwell
