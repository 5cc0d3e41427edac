/*
 * Stands in for the desktop's appearance settings: a test sets a value, and the matching change
 * signal fires when that value really differs.
 */
#pragma once

#include "ui/DesktopAppearance.h"

namespace tarnwell::testing {

// A desktop whose appearance a test sets directly.
class FakeDesktopAppearance : public DesktopAppearance {
    Q_OBJECT

public:
    using DesktopAppearance::DesktopAppearance;

    std::optional<ColorScheme> preferredColorScheme() const override { return scheme_; }
    bool reducesMotion() const override { return reducesMotion_; }

    void setPreferredColorScheme(std::optional<ColorScheme> scheme) {
        // Setting the same scheme again is silent, so a signal count in a test reflects real
        // changes; an empty optional means no preference.
        if (scheme != scheme_) {
            scheme_ = scheme;
            Q_EMIT preferredColorSchemeChanged();
        }
    }
    void setReducesMotion(bool reduces) {
        if (reduces != reducesMotion_) {
            reducesMotion_ = reduces;
            Q_EMIT reducesMotionChanged();
        }
    }

private:
    std::optional<ColorScheme> scheme_;
    bool reducesMotion_ = false;
};

} // namespace tarnwell::testing
