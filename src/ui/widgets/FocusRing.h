#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>

class QPainter;
class QWidget;

namespace tarnwell {

// The focus mark of the controls we paint ourselves, the desktop's way of showing where the keyboard
// is: a ring in the desktop theme's highlight colour (focusRingColor) around the control's shape, the
// same in the light and the dark set. Like the desktop, it shows while the user works from the
// keyboard: from a key press until the next click, so a control that took focus from a click, or was
// handed it when a page opened, is not marked.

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
// clicks. It lives as long as the target.
void markFocusOf(QWidget* target, qreal radius = 0);

// The ring's colour for a control in `widget`'s window.
QColor focusRingColor(const QWidget* widget);

// Strokes the ring just inside `shape` (a rounded rectangle of `radius`; an ellipse when `radius` is
// negative), so it is not clipped by the widget's edge.
void paintFocusRing(QPainter& painter, const QWidget* widget, const QRectF& shape, qreal radius);

// The ring's width, for controls that leave room for it.
inline constexpr qreal focusRingWidth = 2.0;

} // namespace tarnwell
