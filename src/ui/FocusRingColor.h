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

// The focus frame the desktop's usual style (Fusion, Qt's own on Linux) draws round Qt's own controls
// (combo boxes, buttons, fields) from the Qt palette's highlight: the highlight 25% darker, but for a
// bright highlight (a value, in HSV, above 200) a colour of a fixed lightness (63%) instead, which for
// the light set's accent is #419DFF, 2.6 to 1 on white.
QColor styleFocusFrame(const QColor& highlight);

// The highlight the Qt palette of `palette`'s set hands the style: the accent where both it (which other
// styles draw the frame in) and the frame drawn from it stand out by focusMarkContrast from the window,
// the cards (sunken), the controls' face and the sidebar, else the accent made darker, step by step,
// until they do.
QColor styleFocusHighlight(const Palette& palette);

} // namespace tarnwell
