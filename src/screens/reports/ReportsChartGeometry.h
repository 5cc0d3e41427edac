#pragma once

#include "monitoring/MemoryHistoryBuilder.h"
#include "monitoring/MemoryHistoryRecords.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace tarnwell {

// The byte text of the Reports screen: "0 bytes" for zero, else the memory-style text of the count
// (counts at or above 2^63 are written as the largest signed 64-bit count).
QString reportByteText(quint64 bytes);

// A compact duration after rounding to whole seconds: "<1m", "42m", "3h", "3h 5m", "1d", "1d 2h".
QString reportDurationText(double seconds);

// Where everything of one memory chart lies inside a plot of a given size, in the plot's own
// coordinates (origin top-left, y downwards). Recomputed from the samples for every drawing, so a
// new history or a new size never meets stale geometry.
class ReportsChartGeometry {
public:
    // The vertical scale never drops below one gibibyte, so a few hundred megabytes do not fill the plot.
    static constexpr quint64 scaleFloorBytes = 1073741824ULL;
    static constexpr double scaleShareOfHeight = 0.96;
    static constexpr double largestGapSeconds = 600;
    static constexpr int tickCount = 5;
    static constexpr double dotRadius = 1.75;

    // The sample under the pointer and where it is drawn.
    struct ScrubTarget {
        MemorySample sample;
        QPointF point;
    };

    ReportsChartGeometry(QList<MemorySample> samples, MemoryHistoryBuilder::Presentation presentation,
                         double width, double height);

    const QList<MemorySample>& samples() const { return samples_; }
    MemoryHistoryBuilder::Presentation presentation() const { return presentation_; }
    double width() const { return width_; }
    double height() const { return height_; }

    quint64 peakBytes() const;
    quint64 scaleBytes() const;
    // One point per sample, in order; empty with fewer than two samples.
    const QList<QPointF>& points() const { return points_; }
    // Stretches of two or more points drawn as one connected line.
    QList<QList<QPointF>> runs() const;
    // Points of samples that stand alone between two gaps, drawn as dots.
    QList<QPointF> isolatedPoints() const;
    // The dates of the time labels.
    QList<QDateTime> ticks() const;
    // Heights of the three dashed guides.
    QList<double> guideHeights() const;

    // The pointer's x clamped into the plot when hovering may show a target there, else none.
    std::optional<double> hoverPosition(double pointerX) const;
    std::optional<ScrubTarget> scrubTarget(std::optional<double> hoverX) const;

    // Top-left corner of the value badge, given its height is laid out by the caller.
    static QPointF valueBadgeOrigin(const QPointF& target, double plotHeight);
    // Centre of the time readout.
    static QPointF timeReadoutCentre(const QPointF& target, double plotWidth, double plotHeight);
    // Horizontal centre of time label `index` of `count` in a strip `stripWidth` wide.
    static double tickLabelCentre(int index, int count, double stripWidth);

private:
    bool scrubbable() const;

    QList<MemorySample> samples_;
    MemoryHistoryBuilder::Presentation presentation_;
    double width_;
    double height_;
    QList<QPointF> points_;
    QList<MemoryHistoryBuilder::IndexRange> segments_;
};

// The Reports screen's rules, apart from how it is drawn: the picked model, the header summary and
// which pieces show. Holds only the picked model id, as the screen does.
class ReportsScreenState {
public:
    std::optional<QString> selectedModelID() const { return selectedModelID_; }

    // The series under the picked id, when there is one.
    std::optional<ModelMemorySeries> selectedSeries(const MemorySeriesMap& series) const;
    // Picks the series, or returns to no pick when it is already picked.
    void toggleSelection(const ModelMemorySeries& series);
    // Drops the pick when the chip list no longer holds it.
    void clearStaleSelection(const QList<QString>& chipIDs);

    // The header's summary ("Last 24 hours", "over 3h 5m · 180 samples").
    static QString windowSummary(const std::optional<MemoryHistoryBuilder::Stats>& stats,
                                 MemoryHistoryBuilder::Presentation presentation);

private:
    std::optional<QString> selectedModelID_;
};

// The note shown instead of statistics while there is nothing to chart.
struct ReportsEmptyNote {
    QString symbol;
    QString title;
    QString text;
};
std::optional<ReportsEmptyNote> reportsEmptyNote(MemoryHistoryBuilder::Presentation presentation);

// The chart's placeholder text, or none while it draws data.
std::optional<QString> reportsChartPlaceholder(MemoryHistoryBuilder::Presentation presentation);

// The index into seriesPalette of each chip's colour, by series id. Each model takes its own colour
// (seriesColorIndex), so it keeps it across samples and launches; only when two models shown together
// would share one does the one whose id sorts later take the next colour nobody shown has, so no two
// chips look alike while there are colours enough. The result does not depend on the chips' order.
QHash<QString, int> chipColorIndices(const QList<QString>& seriesIDs);

} // namespace tarnwell
