#include "detection/ProcessScanner.h"

#include "platform/Clock.h"

#include <utility>
#include <vector>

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

    // Every figure of a process is read in one go; the application ids are found among the processes
    // that are listed.
    std::vector<std::pair<qint32, ProcessReading>> read;
    read.reserve(std::size_t(pids.size()));
    QHash<qint32, ProcessTaskInfo> tasks;
    tasks.reserve(pids.size());
    for (const qint32 pid : pids) {
        if (pid <= 0 || tasks.contains(pid))
            continue;
        if (std::optional<ProcessReading> reading = source_.readProcess(pid)) {
            tasks.insert(pid, reading->task);
            read.emplace_back(pid, std::move(*reading));
        }
    }
    const QHash<qint32, QString> bundleIDs = source_.bundleIDsByPID(tasks);

    QHash<qint32, Previous> readings;
    readings.reserve(qsizetype(read.size()));
    QList<ProcessSample> samples;
    samples.reserve(qsizetype(read.size()));

    for (auto& [pid, reading] : read) {
        const ProcessTaskInfo& task = reading.task;
        readings.insert(pid, Previous{task.cpuTimeNanos, monotonicNow, task.startTime});

        ProcessSample sample;
        sample.id = pid;
        const auto previous = previous_.constFind(pid);
        if (previous != previous_.constEnd() && previous->startTime == task.startTime)
            sample.cpuPercent = cpuPercentBetween(previous->cpuTimeNanos, task.cpuTimeNanos,
                                                  monotonicNow - previous->sampledAt);
        sample.executablePath = std::move(reading.executablePath);
        if (!sample.executablePath.isEmpty()) {
            sample.name = sample.executablePath.mid(sample.executablePath.lastIndexOf(QLatin1Char('/')) + 1);
        } else if (!task.commandName.isEmpty()) {
            sample.name = QString::fromUtf8(task.commandName);
        } else {
            sample.name = QStringLiteral("pid ") + QString::number(pid);
        }
        const auto bundleID = bundleIDs.constFind(pid);
        if (bundleID != bundleIDs.constEnd())
            sample.bundleID = *bundleID;
        sample.residentMemory = task.residentBytes;
        sample.physicalFootprint = reading.physicalFootprint.value_or(task.residentBytes);
        sample.sampledAt = now;
        sample.startTime = task.startTime;
        samples.append(std::move(sample));
    }

    previous_ = std::move(readings);
    return samples;
}

} // namespace tarnwell
