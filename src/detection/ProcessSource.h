#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarnwell {

// What the process scanner reads of one process in the first call it makes for it: the figures that
// decide whether the process is listed at all.
struct ProcessTaskInfo {
    quint64 residentBytes = 0;
    // Processor time used so far, user plus system.
    quint64 cpuTimeNanos = 0;
};

// The operating system's process table, one narrow call per figure so that every fallback of the
// scanner can be exercised with a fake. Calls are made from the scanner's thread only.
class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    // The process ids of the machine in the order the system gives them; empty on failure.
    virtual QList<qint32> listAllPIDs() const = 0;
    // The application id of every process that is the main process of a launched application.
    virtual QHash<qint32, QString> bundleIDsByPID() const = 0;
    // Absent when the process has gone or is not one whose memory can be read.
    virtual std::optional<ProcessTaskInfo> taskInfo(qint32 pid) const = 0;
    // The full path of the executable; empty when it cannot be read.
    virtual QString executablePath(qint32 pid) const = 0;
    // The short command name the system keeps for the process; absent when it cannot be read.
    virtual std::optional<QString> shortCommandName(qint32 pid) const = 0;
    // The memory the process is charged for; absent when it cannot be read.
    virtual std::optional<quint64> physicalFootprint(qint32 pid) const = 0;
};

} // namespace tarnwell
