/*
 * Settles one colour scheme and one motion flag from several sources. Desktop signals, application
 * palette changes and the user's choice all end in refresh, which works both values out afresh.
 * Listeners hear only of differences from the stored values, so an extra call signals nothing.
 */
#include "ui/AppearanceController.h"

#include <QEvent>
#include <QGuiApplication>

namespace tarnwell {

ColorScheme colorSchemeOfPalette(const QPalette& palette) {
    // Only the Active group is compared, and equal lightness counts as light: a window at 30 with
    // text at 240 is dark.
    const int window = palette.color(QPalette::Active, QPalette::Window).lightness();
    const int text = palette.color(QPalette::Active, QPalette::WindowText).lightness();
    return window < text ? ColorScheme::dark : ColorScheme::light;
}

AppearanceController::AppearanceController(DesktopAppearance* desktop,
                                           std::function<QPalette()> systemPalette, QObject* parent)
    : QObject(parent), desktop_(desktop), systemPalette_(std::move(systemPalette)) {
    if (!systemPalette_) {
        // The application's own palette, never a window's: windows carry the palette chosen here.
        systemPalette_ = [] { return qGuiApp ? QGuiApplication::palette() : QPalette(); };
        // Palette events are watched only for this default source; a caller that passes its own
        // systemPalette has to call refresh itself.
        if (qGuiApp) {
            qGuiApp->installEventFilter(this);
        }
    }
    if (desktop_) {
        connect(desktop_, &DesktopAppearance::preferredColorSchemeChanged, this,
                &AppearanceController::refresh);
        connect(desktop_, &DesktopAppearance::reducesMotionChanged, this, &AppearanceController::refresh);
    }
    refresh();
}

bool AppearanceController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) {
        refresh();
    }
    return QObject::eventFilter(watched, event);
}

void AppearanceController::setAppearanceOverride(std::optional<ColorScheme> scheme) {
    override_ = scheme;
    refresh();
}

void AppearanceController::refresh() {
    std::optional<ColorScheme> scheme = override_;
    if (!scheme && desktop_) {
        scheme = desktop_->preferredColorScheme();
    }
    // The argument of value_or is worked out first, so systemPalette_ is called on every refresh,
    // even when the override or the desktop decides.
    const ColorScheme decided = scheme.value_or(colorSchemeOfPalette(systemPalette_()));
    if (decided != colorScheme_) {
        colorScheme_ = decided;
        Q_EMIT colorSchemeChanged(colorScheme_);
    }
    const bool reduces = desktop_ && desktop_->reducesMotion();
    if (reduces != reducesMotion_) {
        reducesMotion_ = reduces;
        Q_EMIT reducesMotionChanged(reducesMotion_);
    }
}

} // namespace tarnwell
