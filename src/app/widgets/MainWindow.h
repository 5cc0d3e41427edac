#pragma once

#include <QMainWindow>

namespace tarnwell {

// The one main window ("main"): the root view inside, the window's identity and sizes. It tells when it
// really comes on screen and goes away (shown, closed or hidden), not when the user minimises or
// restores it from the taskbar. Closed, it lets go of its window-system window until it opens again.
class WindowFrame;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // What the window opens at where the screen has room, larger than the design's 1100 × 720: wide
    // enough for the Models table's columns at their full widths beside the sidebar and the inspector,
    // with a readable name. Never larger than the screen's free area, its frame included
    // (shell::windowSizes).
    static constexpr QSize preferredSize{1420, 760};
    static constexpr QSize minimumWindowSize{960, 600};

Q_SIGNALS:
    void shown();
    void hidden();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The first time the window manager's frame is known while the window is shown, the window is made
    // to fit the free area with its frame. Once: later the size is the user's.
    void fitFrameOnce();

    WindowFrame* frame_;
    bool framePending_ = true;
};

} // namespace tarnwell
