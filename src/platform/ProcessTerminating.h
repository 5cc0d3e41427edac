#pragma once

#include <QString>

#include <optional>

namespace tarnwell {

// Asks one process of this user to end, the ordinary way (the process may save its work or decline);
// never forced. Blocking and quick; callable from any thread.
class ProcessTerminating {
public:
    enum class Result {
        delivered, // the request reached the process
        refused,   // not a process we may ask: pid 1, ourselves, another user's, or not the process seen
        gone,      // no such process any more
    };
    virtual ~ProcessTerminating() = default;
    // `expectedExecutable` and `expectedStartTime` are the program and the start time (clock ticks after
    // boot, as /proc/<pid>/stat gives it) the caller saw at `pid`. The request goes out only while that
    // pid is still that very process, so a pid reused since the caller looked is never hit, not even by
    // a second instance of the same program. Without either, nothing is sent.
    virtual Result requestTermination(qint32 pid, const QString& expectedExecutable,
                                      std::optional<quint64> expectedStartTime) = 0;
};

} // namespace tarnwell
