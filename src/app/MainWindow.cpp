#include "app/MainWindow.h"

#include <QHideEvent>
#include <QShowEvent>

namespace tarnwell {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tarnwell"));
    setMinimumSize(minimumWindowSize);
    resize(defaultSize);
}

// Minimising and restoring arrive as spontaneous events from the window system; only our own show and
// hide (and closing, which hides) change whether the window is open.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        Q_EMIT shown();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        Q_EMIT hidden();
}

} // namespace tarnwell
