#include "app/widgets/MainWindow.h"

#include "app/ShellRules.h"
#include "app/widgets/linux/WindowFrame.h"
#include "ui/widgets/FocusRing.h"

#include <QHideEvent>
#include <QScreen>
#include <QShowEvent>

namespace tarnwell {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), frame_(new WindowFrame(this)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tarnwell"));
    // A large scale factor can leave a screen fewer points than the design asks for: the window then
    // takes the screen's free area, so "Skip setup" and the rest stay within reach. The frame the window
    // manager adds is not known before it says; it is asked now, and the window fits again once it has.
    const QScreen* screen = this->screen();
    const shell::WindowSizes sizes =
        shell::windowSizes(preferredSize, minimumWindowSize, screen ? screen->availableGeometry().size() : QSize());
    setMinimumSize(sizes.minimum);
    resize(sizes.initial);
    frame_->requestExtents();
    connect(frame_, &WindowFrame::extentsChanged, this, [this] {
        if (isVisible())
            fitFrameOnce();
    });
    // Focus rings show while the user is on the keyboard; the watcher of keys and clicks starts here,
    // before the first key.
    KeyboardInteraction::instance();
}

// Minimising and restoring arrive as spontaneous events from the window system; only our own show and
// hide (and closing, which hides) change whether the window is open.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        fitFrameOnce();
        Q_EMIT shown();
    }
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (event->spontaneous())
        return;
    Q_EMIT hidden();
    // Closed, the window would keep its window-system window and the image it is drawn into (megabytes
    // at its size) for as long as the application runs in the tray; both are made again as it opens.
    // Once the hide is through, and only if it still stands.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isVisible())
                destroy();
        },
        Qt::QueuedConnection);
}

void MainWindow::fitFrameOnce() {
    if (!framePending_)
        return;
    const std::optional<QMargins> frame = frame_->extents();
    const QScreen* screen = this->screen();
    if (!frame || !screen)
        return;
    framePending_ = false;
    const QRect available = screen->availableGeometry();
    const shell::WindowSizes sizes =
        shell::windowSizes(preferredSize, minimumWindowSize, available.size(), *frame);
    setMinimumSize(sizes.minimum);
    resize(size().boundedTo(sizes.initial));
}

} // namespace tarnwell
