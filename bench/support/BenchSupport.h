#pragma once

#include <QByteArray>
#include <QList>

#include <vector>

namespace tarnwell::bench {

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);

// Runs a command as a shell would start it (posix_spawnp, no shell, no QProcess), its standard output
// and error to /dev/null, and waits for it. Its wall time in milliseconds, process start included; -1
// when it cannot be started.
double timedRun(const QList<QByteArray>& command);

// /proc/loadavg as it reads now.
QByteArray loadAverage();

// Starts this program again inside dbus-run-session when no session bus is set; returns only when one
// is set, or when dbus-run-session cannot be started (then false).
bool ensureSessionBus(int argc, char** argv);

} // namespace tarnwell::bench
