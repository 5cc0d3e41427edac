/*
 * Defines the light and dark colour sets and turns either into a QPalette for stock widgets. Each
 * set is built on first use and shared by reference, with forScheme choosing between them.
 * qtPaletteFor copies opaque roles as they are and runs translucent ones through laidOver first.
 * Its highlight comes from styleFocusHighlight, which reads the same set, so changing the accent
 * or a surface can change the highlight too.
 */
#include "ui/Palette.h"

#include "ui/FocusRingColor.h"

namespace tarnwell {

namespace {

QColor rgb(int red, int green, int blue, qreal opacity = 1.0) {
    // Qt keeps 16 bits a component, so an 8-bit value is held exactly as value / 255.
    QColor colour(red, green, blue);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

// Black or white at low opacity shades whatever surface it covers, so one role works on the
// window, a card and the sidebar alike.
QColor black(qreal opacity) {
    return rgb(0, 0, 0, opacity);
}
QColor white(qreal opacity) {
    return rgb(255, 255, 255, opacity);
}

Palette makeLight() {
    // Designated initialisers must follow the order of Palette's fields, and a role left out would
    // still compile, as an invalid QColor, so a new field needs a line in both sets.
    return Palette{
        .desktop = rgb(220, 220, 224),
        .window = rgb(255, 255, 255),
        .sidebar = rgb(241, 241, 243),
        .sunken = rgb(245, 245, 247),
        .text = rgb(28, 28, 30),
        .text2 = rgb(108, 108, 115),
        .text3 = rgb(138, 138, 144),
        .separator = black(0.11),
        .separator2 = black(0.075),
        .accent = rgb(0, 122, 255),
        .selection = rgb(233, 242, 255),
        .tint = black(0.05),
        .control = rgb(255, 255, 255),
        .controlBorder = black(0.2),
        .ok = rgb(48, 161, 78),
        .okDot = rgb(48, 209, 88),
        .warn = rgb(201, 118, 10),
        .warnDot = rgb(255, 176, 32),
        .danger = rgb(215, 0, 21),
        .dangerDot = rgb(255, 59, 48),
    };
}

Palette makeDark() {
    // Lines and fills are white here, since black would hardly show on dark surfaces. The
    // selection is translucent in this set but opaque in the light one, so code needing an opaque
    // colour must lay it over its surface.
    return Palette{
        .desktop = rgb(18, 18, 20),
        .window = rgb(28, 28, 30),
        .sidebar = rgb(37, 37, 40),
        .sunken = rgb(44, 44, 48),
        .text = rgb(242, 242, 245),
        .text2 = rgb(160, 160, 168),
        .text3 = rgb(124, 124, 133),
        .separator = white(0.13),
        .separator2 = white(0.08),
        .accent = rgb(10, 132, 255),
        .selection = rgb(10, 132, 255, 0.2),
        .tint = white(0.07),
        .control = rgb(58, 58, 62),
        .controlBorder = white(0.16),
        .ok = rgb(50, 215, 75),
        .okDot = rgb(50, 215, 75),
        .warn = rgb(255, 159, 10),
        .warnDot = rgb(255, 159, 10),
        .danger = rgb(255, 69, 58),
        .dangerDot = rgb(255, 69, 58),
    };
}

} // namespace

QColor laidOver(const QColor& top, const QColor& base) {
    // Each channel is a weighted mean: the light separator, black at 0.11, over white gives 255 *
    // 0.89, about 227. The result is opaque whatever the alpha of base, which is not read.
    const float alpha = top.alphaF();
    return QColor::fromRgbF(top.redF() * alpha + base.redF() * (1 - alpha),
                            top.greenF() * alpha + base.greenF() * (1 - alpha),
                            top.blueF() * alpha + base.blueF() * (1 - alpha));
}

QColor faded(QColor color, qreal opacity) {
    // Scales the alpha rather than replacing it, so 0.2 faded by 0.5 becomes 0.1; working on a
    // copy leaves the shared set untouched.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

const Palette& Palette::light() {
    // A function-local static is initialised once, and thread-safely, on first use.
    static const Palette instance = makeLight();
    return instance;
}

const Palette& Palette::dark() {
    static const Palette instance = makeDark();
    return instance;
}

const Palette& Palette::forScheme(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? dark() : light();
}

QPalette qtPaletteFor(const Palette& palette) {
    QPalette qt;
    // Both groups get the same colours, so a window keeps its look when it loses focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        qt.setColor(group, QPalette::Window, palette.window);
        qt.setColor(group, QPalette::WindowText, palette.text);
        qt.setColor(group, QPalette::Base, palette.window);
        qt.setColor(group, QPalette::AlternateBase, palette.sunken);
        qt.setColor(group, QPalette::Text, palette.text);
        qt.setColor(group, QPalette::PlaceholderText, palette.text3);
        qt.setColor(group, QPalette::Button, palette.control);
        qt.setColor(group, QPalette::ButtonText, palette.text);
        qt.setColor(group, QPalette::BrightText, palette.danger);
        // The style draws the focus frame of stock controls from the highlight, so it must stand out from
        // the window, the cards and the controls' face (styleFocusHighlight: the accent, darker in the
        // light set); selected text and items are then white on it, as on the desktop.
        qt.setColor(group, QPalette::Highlight, styleFocusHighlight(palette));
        qt.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
        qt.setColor(group, QPalette::Link, palette.accent);
        qt.setColor(group, QPalette::LinkVisited, palette.accent);
        qt.setColor(group, QPalette::ToolTipBase, palette.sunken);
        qt.setColor(group, QPalette::ToolTipText, palette.text);
        qt.setColor(group, QPalette::Light, laidOver(palette.tint, palette.control));
        qt.setColor(group, QPalette::Midlight, palette.sunken);
        qt.setColor(group, QPalette::Mid, laidOver(palette.controlBorder, palette.window));
        qt.setColor(group, QPalette::Dark, laidOver(palette.separator, palette.window));
        qt.setColor(group, QPalette::Shadow, laidOver(palette.separator, palette.desktop));
    }
    // Just six roles are written for the disabled group; its others stay as the
    // default-constructed QPalette has them.
    qt.setColor(QPalette::Disabled, QPalette::Window, palette.window);
    qt.setColor(QPalette::Disabled, QPalette::Base, palette.window);
    qt.setColor(QPalette::Disabled, QPalette::Button, palette.control);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        qt.setColor(QPalette::Disabled, role, palette.text3);
    }
    return qt;
}

} // namespace tarnwell
