#pragma once

#include "ui/DesktopAppearance.h"
#include "ui/Palette.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace tarnwell {

// Decides the colour scheme the application is drawn in: the user's own choice when they made one,
// otherwise the desktop's preference, otherwise whether the desktop's widget palette is dark. It
// also passes on whether the desktop asks for less motion. Main thread; change-only signals.
class AppearanceController : public QObject {
    Q_OBJECT

public:
    // `desktop` may be null (no portal). `systemPalette` yields the desktop's widget palette, read
    // whenever the desktop has no preference; by default the application's palette.
    explicit AppearanceController(DesktopAppearance* desktop = nullptr,
                                  std::function<QPalette()> systemPalette = {}, QObject* parent = nullptr);

    ColorScheme colorScheme() const { return colorScheme_; }
    const Palette& palette() const { return Palette::forScheme(colorScheme_); }
    bool reducesMotion() const { return reducesMotion_; }

    // Light or dark as the user chose it; none follows the desktop.
    void setAppearanceOverride(std::optional<ColorScheme> scheme);
    std::optional<ColorScheme> appearanceOverride() const { return override_; }

    // Decide again, after the desktop's widget palette may have changed. With the default widget
    // palette this happens by itself when the application's palette changes.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void colorSchemeChanged(tarnwell::ColorScheme scheme);
    void reducesMotionChanged(bool reducesMotion);

private:
    QPointer<DesktopAppearance> desktop_;
    std::function<QPalette()> systemPalette_;
    std::optional<ColorScheme> override_;
    ColorScheme colorScheme_ = ColorScheme::light;
    bool reducesMotion_ = false;
};

// A palette whose window is darker than its text belongs to a dark desktop theme.
ColorScheme colorSchemeOfPalette(const QPalette& palette);

} // namespace tarnwell
