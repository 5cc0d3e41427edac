#pragma once

#include <QColor>
#include <QPalette>

namespace tarnwell {

// The two appearances the interface is drawn in. Anything that is not dark is drawn light.
enum class ColorScheme { light, dark };

// The colour roles every view draws with, in one light and one dark set. Views never ask the system
// for colours: they take a role from the palette of the scheme they are shown in.
struct Palette {
    QColor desktop;       // backdrop
    QColor window;        // main surface, the screens' background
    QColor sidebar;       // sidebar background
    QColor sunken;        // recessed surfaces: cards, banners
    QColor text;          // primary text
    QColor text2;         // secondary text
    QColor text3;         // tertiary text and small icons
    QColor separator;     // strong separator line
    QColor separator2;    // faint separator line
    QColor accent;        // accent colour
    QColor selection;     // selected row or item
    QColor tint;          // subtle fill
    QColor control;       // control fill
    QColor controlBorder; // control border
    QColor ok;            // good state, text
    QColor okDot;         // good state, status dot
    QColor warn;          // warning, text
    QColor warnDot;       // warning, status dot
    QColor danger;        // danger, text
    QColor dangerDot;     // danger, status dot

    // Built once, on first use from any thread, and never changed.
    static const Palette& light();
    static const Palette& dark();
    // The dark set for the dark scheme, the light set for every other value.
    static const Palette& forScheme(ColorScheme scheme);

    friend bool operator==(const Palette&, const Palette&) = default;
};

// Which colour of the palette a part is drawn in, so the rules can name colours without a widget.
using PaletteRole = QColor Palette::*;

// The opaque colour `top` shows as when drawn over the opaque `base`: a translucent role on the surface
// under it, where Qt or a contrast check wants an opaque colour.
QColor laidOver(const QColor& top, const QColor& base);

// `color` with its opacity scaled by `opacity`: a role drawn fainter.
QColor faded(QColor color, qreal opacity);

// The Qt palette that makes stock widgets (labels, buttons, item views, text fields) draw with the
// roles above, so a window that shows them follows the scheme without each one being styled.
QPalette qtPaletteFor(const Palette& palette);

} // namespace tarnwell
