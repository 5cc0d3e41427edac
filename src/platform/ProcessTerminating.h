#pragma once

#include <QString>

namespace tarnwell {

// Asks one process of this user to end, the ordinary way (the process may save its work or decline);
// never forced. Blocking and quick; callable from any thread.
class ProcessTerminating {
public:
    enum class Result {
        delivered, // the request reached the process
        refused,   // not a process we may ask: pid 1, ourselves, another user's, or a different program
        gone,      // no such process any more
    };
    virtual ~ProcessTerminating() = default;
    // `expectedExecutable` is the program the caller saw at `pid`; the request goes out only while that
    // pid still runs that program, so a pid reused since the caller looked is never hit.
    virtual Result requestTermination(qint32 pid, const QString& expectedExecutable) = 0;
};

} // namespace tarnwell
