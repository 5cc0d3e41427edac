#pragma once

#include <string>
#include <sys/types.h>

namespace tarnwell {

// Xvfb on a display it picks itself (-displayfd) and trayer as the tray host on it, for programs that
// run the real application with a real tray (the end-to-end test, the application benchmark), and on
// request a window manager. All are ended, and waited for, when this goes away. Start it before the QApplication: the platform plugin
// connects to the display on construction.
class VirtualDesktop {
public:
    VirtualDesktop() = default;
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;
    ~VirtualDesktop();

    // Starts both and sets DISPLAY; on failure says why in error().
    bool start();
    // After start(): openbox as the window manager, for programs that look at what a window manager does
    // with their windows (minimizing, desktops, focus). It takes the screen a moment after it starts.
    bool startWindowManager();

    const std::string& error() const { return error_; }

private:
    bool fail(std::string message);

    pid_t serverPid_ = -1;
    pid_t trayPid_ = -1;
    pid_t windowManagerPid_ = -1;
    std::string error_;
};

} // namespace tarnwell
