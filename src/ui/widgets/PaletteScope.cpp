#include "ui/widgets/PaletteScope.h"

#include "ui/AppearanceController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace tarnwell {

namespace {

constexpr const char* schemeProperty = "tarnwellColorScheme";
constexpr const char* motionProperty = "tarnwellReducesMotion";

QVariant nearest(const QWidget* widget, const char* property) {
    for (const QWidget* current = widget; current; current = current->parentWidget()) {
        const QVariant value = current->property(property);
        if (value.isValid()) {
            return value;
        }
    }
    return {};
}

void announce(QWidget* window) {
    QList<QWidget*> widgets{window};
    widgets += window->findChildren<QWidget*>();
    for (QWidget* widget : std::as_const(widgets)) {
        QEvent change(QEvent::PaletteChange);
        QCoreApplication::sendEvent(widget, &change);
        widget->update();
    }
}

} // namespace

void setColorScheme(QWidget* window, ColorScheme scheme) {
    if (!window) {
        return;
    }
    const QVariant current = window->property(schemeProperty);
    if (current.isValid() && current.toInt() == static_cast<int>(scheme)) {
        return;
    }
    window->setProperty(schemeProperty, static_cast<int>(scheme));
    window->setPalette(qtPaletteFor(Palette::forScheme(scheme)));
    announce(window);
}

void setReducesMotion(QWidget* window, bool reduces) {
    if (!window) {
        return;
    }
    const QVariant current = window->property(motionProperty);
    if (current.isValid() && current.toBool() == reduces) {
        return;
    }
    window->setProperty(motionProperty, reduces);
    announce(window);
}

void followAppearance(QWidget* window, const AppearanceController& controller) {
    if (!window) {
        return;
    }
    setColorScheme(window, controller.colorScheme());
    setReducesMotion(window, controller.reducesMotion());
    QObject::connect(&controller, &AppearanceController::colorSchemeChanged, window,
                     [window](ColorScheme scheme) { setColorScheme(window, scheme); });
    QObject::connect(&controller, &AppearanceController::reducesMotionChanged, window,
                     [window](bool reduces) { setReducesMotion(window, reduces); });
}

ColorScheme colorSchemeOf(const QWidget* widget) {
    const QVariant value = nearest(widget, schemeProperty);
    return value.isValid() && value.toInt() == static_cast<int>(ColorScheme::dark) ? ColorScheme::dark
                                                                                   : ColorScheme::light;
}

const Palette& paletteOf(const QWidget* widget) {
    return Palette::forScheme(colorSchemeOf(widget));
}

bool reducesMotion(const QWidget* widget) {
    return nearest(widget, motionProperty).toBool();
}

} // namespace tarnwell
