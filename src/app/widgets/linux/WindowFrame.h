#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>

#include <optional>

class QWidget;

namespace tarnwell {

// The frame an X11 window manager draws around a top-level window (title bar and borders), as it says
// in the window's _NET_FRAME_EXTENTS. Nothing is known before the window manager has said: it says so
// for a window it manages, and estimates it beforehand when asked (requestExtents). Tells each time the
// extents are set. Off X11 (Wayland draws no frame it tells of) nothing is ever known.
class WindowFrame : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // `window` is a top-level widget that outlives this (its child, typically).
    explicit WindowFrame(QWidget* window);
    ~WindowFrame() override;

    // The frame's widths on each side, in the window's points; nothing while the window manager has not
    // said.
    std::optional<QMargins> extents() const;
    // Asks the window manager for the frame it will draw around the window once it is mapped
    // (_NET_REQUEST_FRAME_EXTENTS); the answer comes as extentsChanged. Makes the native window.
    void requestExtents();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void extentsChanged();

private:
    QWidget* window_;
    // The _NET_FRAME_EXTENTS atom on this display; 0 off X11.
    unsigned long atom_ = 0;
};

} // namespace tarnwell
