#include "app/TarnwellApp.h"

#include "app/MainWindow.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace tarnwell {

namespace {

QIcon placeholderTrayIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2f, 0x6f, 0x6a));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    return QIcon(pixmap);
}

} // namespace

TarnwellApp::TarnwellApp() = default;
TarnwellApp::~TarnwellApp() = default;

void TarnwellApp::start() {
    mainWindow_ = std::make_unique<MainWindow>();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_ = std::make_unique<QSystemTrayIcon>(placeholderTrayIcon());
        trayIcon_->setToolTip(QStringLiteral("Tarnwell"));
        auto* menu = new QMenu(mainWindow_.get());
        menu->addAction(QStringLiteral("Open Tarnwell"), this, &TarnwellApp::showMainWindow);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Quit Tarnwell"), qApp, &QCoreApplication::quit);
        trayIcon_->setContextMenu(menu);
        QObject::connect(trayIcon_.get(), &QSystemTrayIcon::activated, this,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger)
                                 showMainWindow();
                         });
        trayIcon_->show();
    }
    QApplication::setQuitOnLastWindowClosed(!hasTrayIcon());
    showMainWindow();
}

void TarnwellApp::showMainWindow() {
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

} // namespace tarnwell
