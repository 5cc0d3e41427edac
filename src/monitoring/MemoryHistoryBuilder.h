#pragma once

#include "monitoring/MemoryHistoryRecords.h"

#include <QColor>

#include <array>
#include <optional>

namespace tarnwell {

// Pure functions over the memory history: the two that write it (append, prune) and the ones that
// turn it into a chart. None keeps state, reads the clock or fails.
class MemoryHistoryBuilder {
public:
    MemoryHistoryBuilder() = delete;

    // What a chart of one list of points shows.
    enum class Presentation { waiting, idle, active };

    // The summary of two or more points.
    struct Stats {
        quint64 latest = 0;
        quint64 peak = 0;
        // Sum of the bytes divided by the count, remainder dropped.
        quint64 average = 0;
        qsizetype count = 0;
        // Seconds from the first point to the last.
        double span = 0;

        friend bool operator==(const Stats&, const Stats&) = default;
    };

    // A half-open run [begin, end) of indexes into a list of points.
    struct IndexRange {
        qsizetype begin = 0;
        qsizetype end = 0;

        friend bool operator==(const IndexRange&, const IndexRange&) = default;
    };

    struct AppendResult {
        QList<MemorySample> samples;
        MemorySeriesMap series;
    };

    // Records one sample when at least `minimumSpacingSeconds` passed since the last total: a total
    // point, a point for every reading, a 0-byte point for every series without a reading; everything
    // pruned to the window. Otherwise returns its input unchanged.
    static AppendResult append(const QList<MemorySample>& totals, const MemorySeriesMap& series,
                               quint64 totalBytes, const QList<ModelMemoryReading>& readings,
                               const QDateTime& now, double windowSeconds, double minimumSpacingSeconds);
    // The points dated at or after `now` minus the window, in their order (later points stay).
    static QList<MemorySample> prune(const QList<MemorySample>& points, const QDateTime& now,
                                     double windowSeconds);

    // True when `a` is shown before `b`: the larger peak first, then the display name in the user's
    // locale, ignoring case.
    static bool seriesOrder(const ModelMemorySeries& a, const ModelMemorySeries& b);
    // Two or more points, one of them above 0 bytes.
    static bool hasData(const QList<MemorySample>& points);
    static QList<ModelMemorySeries> seriesWithData(const MemorySeriesMap& series);
    static Presentation presentation(const QList<MemorySample>& points);
    static std::optional<Stats> stats(const QList<MemorySample>& points);
    static QList<QDateTime> axisTicks(const QDateTime& start, const QDateTime& end, int count);
    static QList<IndexRange> segments(const QList<MemorySample>& points, double largestGapSeconds);
    // The index of the point nearest to a horizontal position given as a fraction of the width.
    static std::optional<qsizetype> nearestSample(const QList<MemorySample>& points, double position);
};

// The eight colours of the per-model series, and the stable index of a model's colour (djb2 over the
// id's UTF-8 bytes, modulo 8), so a model keeps its colour across samples and restarts.
const std::array<QColor, 8>& seriesPalette();
int seriesColorIndex(const QString& id);

} // namespace tarnwell
