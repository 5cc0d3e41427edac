#include "app/MainWindow.h"

#include <QLabel>

namespace tarnwell {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tarnwell"));
    setMinimumSize(minimumWindowSize);
    resize(defaultSize);
    auto* placeholder = new QLabel(QStringLiteral("Tarnwell"), this);
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

} // namespace tarnwell
