#include "detection/ProcessScanner.h"

#include "platform/Clock.h"

namespace tarnwell {

double cpuPercentBetween(quint64 previousNanos, quint64 currentNanos, std::chrono::nanoseconds elapsed) {
    if (elapsed.count() <= 0 || currentNanos < previousNanos)
        return 0;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return static_cast<double>(currentNanos - previousNanos) / (seconds * 1'000'000'000.0) * 100.0;
}

ProcessScanner::ProcessScanner(const ProcessSource& source, const Clock& clock)
    : source_(source), clock_(clock) {}

QList<ProcessSample> ProcessScanner::sample() {
    QMutexLocker locker(&mutex_);
    const QDateTime now = clock_.now();
    const std::chrono::nanoseconds monotonicNow = clock_.monotonic();
    const QList<qint32> pids = source_.listAllPIDs();

    // The figures that decide whether a process is listed come first; the application ids are found
    // among the processes that are.
    QList<qint32> listed;
    listed.reserve(pids.size());
    QHash<qint32, ProcessTaskInfo> tasks;
    tasks.reserve(pids.size());
    for (const qint32 pid : pids) {
        if (pid <= 0 || tasks.contains(pid))
            continue;
        if (std::optional<ProcessTaskInfo> task = source_.taskInfo(pid)) {
            listed.append(pid);
            tasks.insert(pid, std::move(*task));
        }
    }
    const QHash<qint32, QString> bundleIDs = source_.bundleIDsByPID(tasks);

    QHash<qint32, Previous> readings;
    readings.reserve(listed.size());
    QList<ProcessSample> samples;
    samples.reserve(listed.size());

    for (const qint32 pid : listed) {
        const ProcessTaskInfo& task = *tasks.constFind(pid);
        readings.insert(pid, Previous{task.cpuTimeNanos, monotonicNow, task.startTime});

        ProcessSample sample;
        sample.id = pid;
        const auto previous = previous_.constFind(pid);
        if (previous != previous_.constEnd() && previous->startTime == task.startTime)
            sample.cpuPercent = cpuPercentBetween(previous->cpuTimeNanos, task.cpuTimeNanos,
                                                  monotonicNow - previous->sampledAt);
        sample.executablePath = source_.executablePath(pid);
        if (!sample.executablePath.isEmpty()) {
            sample.name = sample.executablePath.mid(sample.executablePath.lastIndexOf(QLatin1Char('/')) + 1);
        } else if (std::optional<QString> command = source_.shortCommandName(pid)) {
            sample.name = *command;
        } else {
            sample.name = QStringLiteral("pid ") + QString::number(pid);
        }
        const auto bundleID = bundleIDs.constFind(pid);
        if (bundleID != bundleIDs.constEnd())
            sample.bundleID = *bundleID;
        sample.residentMemory = task.residentBytes;
        sample.physicalFootprint = source_.physicalFootprint(pid).value_or(task.residentBytes);
        sample.sampledAt = now;
        sample.startTime = task.startTime;
        samples.append(std::move(sample));
    }

    previous_ = std::move(readings);
    return samples;
}

} // namespace tarnwell
