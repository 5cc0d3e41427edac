#include "monitoring/MemoryHistoryBuilder.h"

#include <QCollator>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace tarnwell {

namespace {

qint64 toMilliseconds(double seconds) {
    return qint64(std::llround(seconds * 1000.0));
}

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

quint64 peakOf(const QList<MemorySample>& points) {
    quint64 peak = 0;
    for (const MemorySample& point : points)
        peak = std::max(peak, point.bytes);
    return peak;
}

QCollator caseInsensitiveCollator() {
    QCollator collator; // the user's current locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool comesBefore(const ModelMemorySeries& a, const ModelMemorySeries& b, const QCollator& collator) {
    const quint64 peakA = peakOf(a.samples);
    const quint64 peakB = peakOf(b.samples);
    if (peakA != peakB)
        return peakA > peakB;
    return collator.compare(a.displayName, b.displayName) < 0;
}

} // namespace

MemoryHistoryBuilder::AppendResult
MemoryHistoryBuilder::append(const QList<MemorySample>& totals, const MemorySeriesMap& series,
                             quint64 totalBytes, const QList<ModelMemoryReading>& readings,
                             const QDateTime& now, double windowSeconds, double minimumSpacingSeconds) {
    // Only the totals decide the spacing; a clock set back records nothing until it has passed the
    // last point by the spacing again.
    if (!totals.isEmpty() && totals.constLast().date.msecsTo(now) < toMilliseconds(minimumSpacingSeconds))
        return {totals, series};

    AppendResult result;
    QList<MemorySample> newTotals = totals;
    newTotals.append({now, totalBytes});
    result.samples = prune(newTotals, now, windowSeconds);
    result.series = series;

    QSet<QString> readingIDs;
    for (const ModelMemoryReading& reading : readings)
        readingIDs.insert(reading.id);

    for (const ModelMemoryReading& reading : readings) {
        const auto existing = result.series.constFind(reading.id);
        ModelMemorySeries updated = existing != result.series.constEnd()
                                        ? *existing
                                        : ModelMemorySeries{reading.id, reading.name, {}};
        updated.samples.append({now, reading.bytes});
        updated.samples = prune(updated.samples, now, windowSeconds);
        updated.displayName = reading.name;
        result.series.insert(reading.id, updated);
    }
    for (auto it = result.series.begin(); it != result.series.end(); ++it) {
        if (readingIDs.contains(it.key()))
            continue;
        it->samples.append({now, 0});
        it->samples = prune(it->samples, now, windowSeconds);
    }
    return result;
}

QList<MemorySample> MemoryHistoryBuilder::prune(const QList<MemorySample>& points, const QDateTime& now,
                                                double windowSeconds) {
    const QDateTime cutoff = now.addMSecs(-toMilliseconds(windowSeconds));
    QList<MemorySample> kept;
    kept.reserve(points.size());
    for (const MemorySample& point : points) {
        if (point.date >= cutoff)
            kept.append(point);
    }
    return kept;
}

bool MemoryHistoryBuilder::seriesOrder(const ModelMemorySeries& a, const ModelMemorySeries& b) {
    return comesBefore(a, b, caseInsensitiveCollator());
}

bool MemoryHistoryBuilder::hasData(const QList<MemorySample>& points) {
    if (points.size() < 2)
        return false;
    return std::any_of(points.cbegin(), points.cend(),
                       [](const MemorySample& point) { return point.bytes > 0; });
}

QList<ModelMemorySeries> MemoryHistoryBuilder::seriesWithData(const MemorySeriesMap& series) {
    QList<ModelMemorySeries> shown;
    for (const ModelMemorySeries& entry : series) {
        if (hasData(entry.samples))
            shown.append(entry);
    }
    const QCollator collator = caseInsensitiveCollator();
    std::stable_sort(shown.begin(), shown.end(),
                     [&collator](const ModelMemorySeries& a, const ModelMemorySeries& b) {
                         return comesBefore(a, b, collator);
                     });
    return shown;
}

MemoryHistoryBuilder::Presentation MemoryHistoryBuilder::presentation(const QList<MemorySample>& points) {
    if (points.size() < 2)
        return Presentation::waiting;
    return peakOf(points) == 0 ? Presentation::idle : Presentation::active;
}

std::optional<MemoryHistoryBuilder::Stats> MemoryHistoryBuilder::stats(const QList<MemorySample>& points) {
    if (points.size() < 2)
        return std::nullopt;
    // The plain sum of large figures can pass 2^64; summing quotients and remainders apart gives the
    // same whole-number average without overflowing.
    const quint64 count = quint64(points.size());
    quint64 quotients = 0;
    quint64 remainders = 0;
    for (const MemorySample& point : points) {
        quotients += point.bytes / count;
        remainders += point.bytes % count;
    }
    Stats stats;
    stats.latest = points.constLast().bytes;
    stats.peak = peakOf(points);
    stats.average = quotients + remainders / count;
    stats.count = points.size();
    stats.span = secondsBetween(points.constFirst().date, points.constLast().date);
    return stats;
}

QList<QDateTime> MemoryHistoryBuilder::axisTicks(const QDateTime& start, const QDateTime& end, int count) {
    if (end < start)
        return {};
    if (end == start)
        return {start};
    const int n = count >= 3 ? count : 2;
    const double span = secondsBetween(start, end);
    QList<QDateTime> ticks;
    ticks.reserve(n);
    for (int i = 0; i < n; ++i)
        ticks.append(start.addMSecs(toMilliseconds(double(i) / double(n - 1) * span)));
    return ticks;
}

QList<MemoryHistoryBuilder::IndexRange> MemoryHistoryBuilder::segments(const QList<MemorySample>& points,
                                                                       double largestGapSeconds) {
    if (points.isEmpty())
        return {};
    QList<IndexRange> runs;
    qsizetype start = 0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (secondsBetween(points[i - 1].date, points[i].date) > largestGapSeconds) {
            runs.append({start, i});
            start = i;
        }
    }
    runs.append({start, points.size()});
    return runs;
}

std::optional<qsizetype> MemoryHistoryBuilder::nearestSample(const QList<MemorySample>& points,
                                                             double position) {
    if (points.size() < 2)
        return std::nullopt;
    const double span = secondsBetween(points.constFirst().date, points.constLast().date);
    const double target = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0);
    qsizetype best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const double place = span > 0 ? secondsBetween(points.constFirst().date, points[i].date) / span
                                      : double(i) / double(points.size() - 1);
        const double distance = std::fabs(place - target);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

const std::array<QColor, 8>& seriesPalette() {
    static const std::array<QColor, 8> palette{
        QColor(52, 199, 89),   QColor(255, 159, 10),  QColor(191, 90, 242), QColor(255, 55, 95),
        QColor(100, 210, 255), QColor(172, 142, 104), QColor(48, 176, 199), QColor(255, 214, 10)};
    return palette;
}

int seriesColorIndex(const QString& id) {
    quint64 hash = 5381;
    for (const char byte : id.toUtf8())
        hash = hash * 33 + quint64(static_cast<unsigned char>(byte));
    return int(hash % seriesPalette().size());
}

} // namespace tarnwell
