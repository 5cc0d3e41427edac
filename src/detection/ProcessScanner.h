#pragma once

#include "detection/DetectionRecords.h"
#include "detection/ProcessSource.h"

#include <QHash>
#include <QMutex>

#include <chrono>

namespace tarnwell {

class Clock;

// Takes one reading of every readable process per call, with processor use measured against the
// previous call. Calls are serialised: two overlapping scans sample one after the other.
class ProcessScanner {
public:
    // Both must outlive the scanner.
    ProcessScanner(const ProcessSource& source, const Clock& clock);

    // One sample per readable process, in the order of the process-id list. Never fails.
    QList<ProcessSample> sample();

private:
    struct Previous {
        quint64 cpuTimeNanos = 0;
        // Elapsed time is measured on the monotonic clock, so a wall clock set back or forward does
        // not distort the processor figure.
        std::chrono::nanoseconds sampledAt{0};
        // A reading of an earlier process that had the same pid is no base for this one.
        std::optional<quint64> startTime;
    };

    const ProcessSource& source_;
    const Clock& clock_;
    QMutex mutex_;
    QHash<qint32, Previous> previous_;
};

// Processor use in percent of one core between two readings; 0 when no time passed or the processor
// time fell back (the id now names another process). Not capped: several busy cores read above 100.
double cpuPercentBetween(quint64 previousNanos, quint64 currentNanos, std::chrono::nanoseconds elapsed);

} // namespace tarnwell
