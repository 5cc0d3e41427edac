#include "ui/FocusRingColor.h"

#include <algorithm>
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
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor focusRingColor(const QColor& desktopHighlight, const QColor& surface, const Palette& palette) {
    constexpr double focusMarkContrast = 3.0;
    if (desktopHighlight.isValid() && desktopHighlight.alpha() == 255 &&
        contrastRatio(desktopHighlight, surface) >= focusMarkContrast)
        return desktopHighlight;
    return palette.accent;
}

} // namespace tarnwell
