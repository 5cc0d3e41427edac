#pragma once

#include <QMainWindow>

namespace tarnwell {

// The main window: a sidebar of screens beside the selected screen. Its contents are added as the
// screens land; for now it carries the window's identity and sizes.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    static constexpr QSize defaultSize{1100, 720};
    static constexpr QSize minimumWindowSize{960, 600};
};

} // namespace tarnwell
