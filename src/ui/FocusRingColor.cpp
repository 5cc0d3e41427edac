/*
 * Measures contrast from luminance and uses it to pick focus colours that stay visible.
 * focusRingColor tries a fixed list of candidates, while styleFocusHighlight darkens the accent
 * until it passes. The latter also tests the result of styleFocusFrame, so that function has to
 * match what the style really draws.
 */
#include "ui/FocusRingColor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwell {

namespace {

double relativeLuminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // Larger over smaller makes the argument order irrelevant, and the 0.05 keeps the divisor
    // above zero for black. Alpha plays no part.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor focusRingColor(const QColor& desktopHighlight, const QColor& backdrop, const QColor& surround,
                      const Palette& palette) {
    const auto standsOut = [](const QColor& colour, const QColor& from) {
        // An invalid highlight is passed over, and so is a translucent one, whose look would
        // depend on what lies behind it.
        return colour.isValid() && colour.alpha() == 255 && contrastRatio(colour, from) >= focusMarkContrast;
    };
    const QColor candidates[] = {desktopHighlight, palette.accent, QColor(Qt::white), QColor(Qt::black)};
    for (const QColor& candidate : candidates) {
        if (standsOut(candidate, backdrop) && standsOut(candidate, surround))
            return candidate;
    }
    for (const QColor& candidate : candidates) {
        if (standsOut(candidate, backdrop))
            return candidate;
    }
    // Not reached: where white stands out less than 3 to 1, the backdrop's luminance is above 0.3, and
    // black stands out more than 7 to 1.
    return Qt::black;
}

QColor styleFocusFrame(const QColor& highlight) {
    // darker(125) divides the value by 1.25: 255 becomes 204 and takes the fixed lightness, 200
    // becomes 160 and stays.
    QColor frame = highlight.darker(125);
    if (frame.value() > 160)
        frame.setHsl(frame.hue(), frame.saturation(), 160);
    return frame.toRgb();
}

QColor styleFocusHighlight(const Palette& palette) {
    const std::array<QColor, 4> grounds{palette.window, palette.sunken, palette.control, palette.sidebar};
    const auto standsOut = [&grounds](const QColor& colour) {
        return std::all_of(grounds.begin(), grounds.end(),
                           [&](const QColor& ground) { return contrastRatio(colour, ground) >= focusMarkContrast; });
    };
    const auto serves = [&standsOut](const QColor& highlight) {
        return standsOut(highlight) && standsOut(styleFocusFrame(highlight));
    };
    if (serves(palette.accent))
        return palette.accent;
    // HSV lets the loop lower the value alone. From the light accent's 255 it stops at 200: down
    // to 205 the frame keeps its fixed lightness, which has too little contrast.
    QColor highlight = palette.accent.toHsv();
    // Each step takes 5 off the value; black, the last, stands out from any light ground.
    while (highlight.value() > 0 && !serves(highlight))
        highlight.setHsv(highlight.hue(), highlight.saturation(), std::max(0, highlight.value() - 5));
    return highlight.toRgb();
}

} // namespace tarnwell
