#include "ui/widgets/FocusRing.h"

#include "ui/FocusRingColor.h"
#include "ui/widgets/PaletteScope.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace tarnwell {

KeyboardInteraction::KeyboardInteraction() {
    QCoreApplication::instance()->installEventFilter(this);
}

KeyboardInteraction& KeyboardInteraction::instance() {
    // Lives as long as the application: the filter goes with the application object.
    static KeyboardInteraction* watcher = [] {
        auto* made = new KeyboardInteraction;
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return *watcher;
}

bool KeyboardInteraction::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A modifier alone (Alt to look at mnemonics, Ctrl before a click) says nothing yet.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta &&
            key != Qt::Key_AltGr && key != Qt::Key_Super_L && key != Qt::Key_Super_R)
            setActive(true);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        setActive(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardInteraction::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    if (QWidget* focused = QApplication::focusWidget())
        focused->update();
    Q_EMIT changed(active);
}

namespace {

// The layer markFocusOf lays over its target: shown only while the target shows focus.
class FocusRingLayer : public QWidget {
public:
    FocusRingLayer(QWidget* target, qreal radius, PaletteRole surface)
        : QWidget(target), target_(target), radius_(radius), surface_(surface) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        target->installEventFilter(this);
        connect(&KeyboardInteraction::instance(), &KeyboardInteraction::changed, this, [this] { refresh(); });
        refresh();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_) {
            switch (event->type()) {
            case QEvent::Resize:
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::ChildAdded:
                refresh();
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintFocusRing(painter, target_, QRectF(rect()), radius_, paletteOf(target_).*surface_);
    }

private:
    void refresh() {
        setGeometry(target_->rect());
        setVisible(showsFocusRing(target_));
        raise();
    }

    QWidget* target_;
    qreal radius_;
    PaletteRole surface_;
};

// Where a widget keeps its last ring's drawing.
constexpr char ringProperty[] = "tarnwellFocusRing";
constexpr char backdropProperty[] = "tarnwellFocusRingBackdrop";
constexpr char surroundProperty[] = "tarnwellFocusRingSurround";
constexpr char serialProperty[] = "tarnwellFocusRingSerial";

quint64 ringsPainted = 0;

} // namespace

void markFocusOf(QWidget* target, qreal radius, PaletteRole surface) {
    new FocusRingLayer(target, radius, surface);
}

bool isKeyboardInteraction() {
    return KeyboardInteraction::instance().isActive();
}

bool showsFocusRing(const QWidget* widget) {
    return widget->hasFocus() && isKeyboardInteraction();
}

void paintFocusRing(QPainter& painter, QWidget* widget, const QRectF& shape, qreal radius, const QColor& surface,
                    const QColor& fill) {
    const QColor backdrop = fill.isValid() ? laidOver(fill, surface) : surface;
    // The application palette stands for the desktop theme; our own sets are only ever given to windows.
    const QColor colour = focusRingColor(QApplication::palette().color(QPalette::Active, QPalette::Highlight),
                                         backdrop, surface, paletteOf(widget));
    widget->setProperty(ringProperty, colour);
    widget->setProperty(backdropProperty, backdrop);
    widget->setProperty(surroundProperty, surface);
    widget->setProperty(serialProperty, ++ringsPainted);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1.0);
    painter.setPen(QPen(colour, focusRingWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal half = focusRingWidth / 2;
    const QRectF ring = shape.adjusted(half, half, -half, -half);
    if (radius < 0)
        painter.drawEllipse(ring);
    else
        painter.drawRoundedRect(ring, std::max<qreal>(0, radius - half), std::max<qreal>(0, radius - half));
    painter.restore();
}

std::optional<FocusRingDrawing> lastFocusRing(const QWidget* widget) {
    const QVariant serial = widget->property(serialProperty);
    if (!serial.isValid())
        return std::nullopt;
    return FocusRingDrawing{widget->property(ringProperty).value<QColor>(),
                            widget->property(backdropProperty).value<QColor>(),
                            widget->property(surroundProperty).value<QColor>(), serial.toULongLong()};
}

quint64 focusRingsPainted() {
    return ringsPainted;
}

} // namespace tarnwell
