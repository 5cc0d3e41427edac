#pragma once

#include "ui/Palette.h"

class QWidget;

namespace tarnwell {

class AppearanceController;

// How the palette reaches every view. The application marks each of its top-level windows (the main
// window, the tray popover) with the colour scheme and the reduce-motion choice of the moment; a view
// asks for the palette of the window it sits in with paletteOf(this), when it paints. A view that
// nothing has marked (one shown on its own, a test) gets the light set and full motion.
//
// Marking a window also gives it the matching Qt palette, so stock widgets follow, and sends
// QEvent::PaletteChange to the window and every widget in it: views that keep colours (in a child
// label's palette, say) refresh them in changeEvent. Popups parented to a view inherit its window's
// marks through the parent chain.

// Marks `window` (and everything inside it) with a scheme; a repeat of the current scheme does nothing.
void setColorScheme(QWidget* window, ColorScheme scheme);
void setReducesMotion(QWidget* window, bool reducesMotion);

// Marks `window` with the controller's scheme and motion choice now and whenever they change, for
// as long as both live. The application calls this once for each top-level window it builds.
void followAppearance(QWidget* window, const AppearanceController& controller);

// The scheme of the nearest marked ancestor of `widget` (itself included), else light.
ColorScheme colorSchemeOf(const QWidget* widget);
// The palette of that scheme.
const Palette& paletteOf(const QWidget* widget);
// Whether animations should be left out for `widget`.
bool reducesMotion(const QWidget* widget);

} // namespace tarnwell
