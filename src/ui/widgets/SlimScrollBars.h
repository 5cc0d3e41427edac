#pragma once

class QAbstractScrollArea;
class QScrollBar;

namespace tarnwell {

// The scroll bars of every scrolling view: a slim rounded handle in the colours of the window's scheme
// on a clear track, without arrow buttons, instead of the style's classic bar, which stays light grey in
// the dark set. The look follows the scheme as it changes.

// How thick a slim bar is, across its track.
inline constexpr int slimScrollBarExtent = 10;

// Draws both of `area`'s scroll bars slim.
void drawScrollBarsInPalette(QAbstractScrollArea* area);
// Draws one scroll bar slim.
void drawScrollBarInPalette(QScrollBar* bar);

} // namespace tarnwell
