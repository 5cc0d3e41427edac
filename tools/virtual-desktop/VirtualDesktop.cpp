#include "VirtualDesktop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnwell {

namespace {

// Runs `argv` with its output discarded and, when `displayFd` is given, that descriptor as fd 3.
int spawnQuietly(const char* const* argv, pid_t* pid, int displayFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (displayFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
    const int result = posix_spawnp(pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        *pid = -1;
    return result;
}

void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

} // namespace

VirtualDesktop::~VirtualDesktop() {
    stop(windowManagerPid_);
    stop(trayPid_);
    stop(serverPid_);
}

bool VirtualDesktop::start() {
    int fds[2];
    if (pipe(fds) != 0)
        return fail("cannot make a pipe: " + std::string(std::strerror(errno)));
    const char* server[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
    const int spawned = spawnQuietly(server, &serverPid_, fds[1]);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return fail(spawned == ENOENT ? "Xvfb is not installed; scripts/install-deps installs it (package xvfb)"
                                      : "cannot start Xvfb: " + std::string(std::strerror(spawned)));
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    char buffer[32];
    while (number.find('\n') == std::string::npos && poll(&readable, 1, 30000) > 0) {
        const ssize_t count = read(fds[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        number.append(buffer, size_t(count));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number.empty())
        return fail("Xvfb started but named no display within 30 s");
    setenv("DISPLAY", (":" + number).c_str(), 1);

    const char* tray[] = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                          "--height", "24", nullptr};
    const int trayStarted = spawnQuietly(tray, &trayPid_, -1);
    if (trayStarted != 0)
        return fail(trayStarted == ENOENT ? "trayer is not installed; scripts/install-deps installs it (package trayer)"
                                          : "cannot start trayer: " + std::string(std::strerror(trayStarted)));
    return true;
}

bool VirtualDesktop::startWindowManager() {
    const char* manager[] = {"openbox", "--sm-disable", nullptr};
    const int started = spawnQuietly(manager, &windowManagerPid_, -1);
    if (started != 0)
        return fail(started == ENOENT ? "openbox is not installed; scripts/install-deps installs it (package openbox)"
                                      : "cannot start openbox: " + std::string(std::strerror(started)));
    return true;
}

bool VirtualDesktop::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

} // namespace tarnwell
