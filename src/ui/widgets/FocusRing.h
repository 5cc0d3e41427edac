#pragma once

#include "ui/Palette.h"

#include <QColor>
#include <QObject>
#include <QRectF>

#include <optional>

class QPainter;
class QWidget;

namespace tarnwell {

// The focus mark of the controls we paint ourselves, the desktop's way of showing where the keyboard
// is: a ring just inside the control's shape in the desktop theme's highlight colour, or another colour
// where that would not stand out from what the ring lies on (focusRingColor). Like the desktop, it shows
// while the user works from the keyboard: from a key press until the next click, so a control that took
// focus from a click, or was handed it when a page opened, is not marked.

// Whether `widget` should draw its ring now: it has focus and the last input was a key.
bool showsFocusRing(const QWidget* widget);

// Whether the last key or button press was a key. Watching starts with the first question.
bool isKeyboardInteraction();

// Tells when the answer of isKeyboardInteraction() flips, for views that mark focus inside themselves
// (a table's row) rather than on the focused widget, which is repainted by itself.
class KeyboardInteraction : public QObject {
    Q_OBJECT

public:
    static KeyboardInteraction& instance();
    bool isActive() const { return active_; }

Q_SIGNALS:
    void changed(bool active);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardInteraction();
    void setActive(bool active);

    bool active_ = false;
};

// Draws the ring over `target` while it shows focus, for a widget whose painting is not ours (a scroll
// area around a pane's text, which the keyboard scrolls): a see-through layer on top of it that takes no
// clicks. The ring lies on `surface`, the colour the target's content is drawn on. It lives as long as
// the target.
void markFocusOf(QWidget* target, qreal radius = 0, PaletteRole surface = &Palette::window);

// Strokes the ring just inside `shape` (a rounded rectangle of `radius`; an ellipse when `radius` is
// negative), so it is not clipped by the widget's edge. `surface` is the opaque colour the control sits
// on; `fill` the colour it draws along its edge under the ring (translucent ones are laid over the
// surface), none when invalid. The colour comes from focusRingColor, for the desktop theme (the
// application palette) and the window's palette.
void paintFocusRing(QPainter& painter, QWidget* widget, const QRectF& shape, qreal radius, const QColor& surface,
                    const QColor& fill = QColor());

// What the last ring painted for a widget was drawn in, and on: the colours as painted, so a check can
// read them from the widget rather than from pixels. `backdrop` lay under the ring, `surround` around
// the control; `serial` counts rings painted in this process.
struct FocusRingDrawing {
    QColor ring;
    QColor backdrop;
    QColor surround;
    quint64 serial = 0;
};
std::optional<FocusRingDrawing> lastFocusRing(const QWidget* widget);
// How many rings have been painted so far: a drawing whose serial is above a count read earlier was
// painted since.
quint64 focusRingsPainted();

// The ring's width, for controls that leave room for it.
inline constexpr qreal focusRingWidth = 2.0;

} // namespace tarnwell
