#pragma once

#include "detection/ProcessSource.h"

#include <QMap>

namespace tarnwell::testing {

// The figures a fake process reports first.
inline ProcessTaskInfo taskWith(quint64 residentBytes, quint64 cpuTimeNanos,
                                std::optional<quint64> startTime = std::nullopt) {
    ProcessTaskInfo task;
    task.residentBytes = residentBytes;
    task.cpuTimeNanos = cpuTimeNanos;
    task.startTime = startTime;
    return task;
}

// A process table set up by hand. Each process answers only the calls whose figures it was given, so
// every fallback of the scanner can be reached.
class FakeProcessSource : public ProcessSource {
public:
    struct Process {
        std::optional<ProcessTaskInfo> task = ProcessTaskInfo{};
        QString path;
        std::optional<QString> command;
        std::optional<quint64> footprint;
        std::optional<QString> bundleID;
    };

    // The listed order; a pid listed but without an entry behaves as a process that has gone.
    QList<qint32> pids;
    QMap<qint32, Process> processes;

    Process& add(qint32 pid, const QString& path = {}) {
        pids.append(pid);
        Process& process = processes[pid];
        process.path = path;
        return process;
    }

    QList<qint32> listAllPIDs() const override { return pids; }
    QHash<qint32, QString> bundleIDsByPID(const QHash<qint32, ProcessTaskInfo>&) const override {
        QHash<qint32, QString> ids;
        for (auto it = processes.cbegin(); it != processes.cend(); ++it)
            if (it->bundleID)
                ids.insert(it.key(), *it->bundleID);
        return ids;
    }
    std::optional<ProcessReading> readProcess(qint32 pid) const override {
        const auto process = processes.constFind(pid);
        if (process == processes.cend() || !process->task)
            return std::nullopt;
        ProcessReading reading{*process->task, process->path, process->footprint};
        reading.task.commandName = process->command ? process->command->toUtf8() : QByteArray();
        return reading;
    }
};

} // namespace tarnwell::testing
