#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarnwell {

// The figures of a process that decide whether it is listed at all and which application it is.
struct ProcessTaskInfo {
    quint64 residentBytes = 0;
    // Processor time used so far, user plus system.
    quint64 cpuTimeNanos = 0;
    // When the process started, in the system's own units (clock ticks after boot); absent when it
    // cannot be read. A pid is reused only by a later process, so the pid and its start time name one
    // process for as long as it lives.
    std::optional<quint64> startTime;
    qint32 parentPID = 0;
    // The short command name the system keeps; empty when unknown. Names the process when its
    // executable's path cannot be read.
    QByteArray commandName;
};

// Everything the scanner takes from one process in one call, so that a source can open the process
// once and read every figure of the same process.
struct ProcessReading {
    ProcessTaskInfo task;
    // The full path of the executable; empty when it cannot be read.
    QString executablePath;
    // The memory the process is charged for; absent when it cannot be read.
    std::optional<quint64> physicalFootprint;
};

// The operating system's process table. Each figure of a reading may be missing on its own, so that
// every fallback of the scanner can be exercised with a fake. Calls are made from the scanner's thread
// only, one scan at a time: the pids first, then the reading of each, then the application ids.
class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    // The process ids of the machine in the order the system gives them; empty on failure.
    virtual QList<qint32> listAllPIDs() const = 0;
    // The application id of every process among `processes` (the task information of this scan, by
    // pid) that is the main process of a launched application. A process keeps its application for its
    // whole life, so a source may remember what it learnt of a process by its pid and start time and
    // read only the processes it has not seen before. `processes` is every process of the scan, so a
    // source may forget what it kept of the others.
    virtual QHash<qint32, QString> bundleIDsByPID(const QHash<qint32, ProcessTaskInfo>& processes) const = 0;
    // Absent when the process has gone or is not one whose memory can be read.
    virtual std::optional<ProcessReading> readProcess(qint32 pid) const = 0;
};

} // namespace tarnwell
