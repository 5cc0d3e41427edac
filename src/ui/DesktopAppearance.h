#pragma once

#include "ui/Palette.h"

#include <QObject>

#include <optional>

namespace tarnwell {

// What the desktop tells applications about how they should look: a preferred colour scheme, and
// whether the user turned animations off. Values may arrive after construction and change at any
// time; each change is signalled once. Main thread.
class DesktopAppearance : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The desktop's preferred scheme; none while unknown or when the user has no preference.
    virtual std::optional<ColorScheme> preferredColorScheme() const = 0;
    // Whether the user asked the desktop for less motion.
    virtual bool reducesMotion() const = 0;

Q_SIGNALS:
    void preferredColorSchemeChanged();
    void reducesMotionChanged();
};

} // namespace tarnwell
