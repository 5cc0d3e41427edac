#pragma once

#include <QObject>

#include <memory>

class QSystemTrayIcon;

namespace tarnwell {

class MainWindow;

// Owns the long-lived objects of one run: the main window and, where the desktop has a system tray,
// the tray icon. Without a tray the main window is the only way in, so closing it quits.
class TarnwellApp : public QObject {
    Q_OBJECT

public:
    TarnwellApp();
    ~TarnwellApp() override;

    void start();
    MainWindow* mainWindow() const { return mainWindow_.get(); }
    bool hasTrayIcon() const { return trayIcon_ != nullptr; }

    void showMainWindow();

private:
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
};

} // namespace tarnwell
