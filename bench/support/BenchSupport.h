#pragma once

#include <QByteArray>
#include <QList>

#include <vector>

namespace tarnwell::bench {

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);

struct Times {
    // Milliseconds on the clock, and of processor time (user and system). On a machine busy with other
    // work the first grows with the load while the second stays what the work costs.
    double wallMs = -1;
    double cpuMs = -1;
};

// Runs a command as a shell would start it (posix_spawnp, no shell, no QProcess), its standard output
// and error to /dev/null, and waits for it: its times, process start included; -1 when it cannot be
// started.
Times timedRun(const QList<QByteArray>& command);

// Times `work` on the calling thread.
template <typename Work> Times timed(Work&& work);

// The processor time of the calling thread so far, in milliseconds.
double threadCpuMs();
double wallMsNow();

// /proc/loadavg as it reads now.
QByteArray loadAverage();

// Starts this program again inside dbus-run-session when no session bus is set; returns only when one
// is set, or when dbus-run-session cannot be started (then false).
bool ensureSessionBus(int argc, char** argv);

template <typename Work> Times timed(Work&& work) {
    const double wall = wallMsNow();
    const double cpu = threadCpuMs();
    work();
    return {wallMsNow() - wall, threadCpuMs() - cpu};
}

// The medians of each figure.
Times median(const std::vector<Times>& times);

} // namespace tarnwell::bench
