#include "screens/reports/ReportsChartGeometry.h"

#include "ui/SharedTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwell {

QString reportByteText(quint64 bytes) {
    if (bytes == 0)
        return QStringLiteral("0 bytes");
    constexpr auto largestSigned = static_cast<quint64>(std::numeric_limits<qint64>::max());
    return formatMemoryBytes(std::min(bytes, largestSigned));
}

QString reportDurationText(double seconds) {
    // Halves away from zero; a negative or non-finite span has no meaning here and reads as "<1m".
    const double rounded = std::isfinite(seconds) ? std::round(seconds) : 0;
    if (rounded < 60)
        return QStringLiteral("<1m");
    const auto whole = rounded >= 9.0e18 ? std::numeric_limits<qint64>::max() : static_cast<qint64>(rounded);
    if (whole < 3600)
        return QStringLiteral("%1m").arg(whole / 60);
    if (whole < 86400) {
        const qint64 hours = whole / 3600;
        const qint64 rest = whole % 3600;
        if (rest < 60)
            return QStringLiteral("%1h").arg(hours);
        return QStringLiteral("%1h %2m").arg(hours).arg(rest / 60);
    }
    const qint64 days = whole / 86400;
    const qint64 rest = whole % 86400;
    if (rest < 3600)
        return QStringLiteral("%1d").arg(days);
    return QStringLiteral("%1d %2h").arg(days).arg(rest / 3600);
}

ReportsChartGeometry::ReportsChartGeometry(QList<MemorySample> samples,
                                           MemoryHistoryBuilder::Presentation presentation, double width,
                                           double height)
    : samples_(std::move(samples)), presentation_(presentation), width_(width), height_(height) {
    const qsizetype count = samples_.size();
    if (count >= 2) {
        const QDateTime first = samples_.first().date;
        const double span = first.msecsTo(samples_.last().date) / 1000.0;
        const double scale = static_cast<double>(scaleBytes());
        points_.reserve(count);
        for (qsizetype index = 0; index < count; ++index) {
            const double fraction = span > 0 ? (first.msecsTo(samples_[index].date) / 1000.0) / span
                                             : static_cast<double>(index) / static_cast<double>(count - 1);
            const double x = fraction * width_;
            const double y = height_ - (static_cast<double>(samples_[index].bytes) / scale) *
                                           (scaleShareOfHeight * height_);
            points_.append(QPointF(x, y));
        }
    }
    segments_ = MemoryHistoryBuilder::segments(samples_, largestGapSeconds);
}

quint64 ReportsChartGeometry::peakBytes() const {
    quint64 peak = 0;
    for (const MemorySample& sample : samples_)
        peak = std::max(peak, sample.bytes);
    return peak;
}

quint64 ReportsChartGeometry::scaleBytes() const {
    return std::max(peakBytes(), scaleFloorBytes);
}

QList<QList<QPointF>> ReportsChartGeometry::runs() const {
    QList<QList<QPointF>> result;
    const qsizetype pointCount = points_.size();
    for (const auto& segment : segments_) {
        const qsizetype begin = std::clamp<qsizetype>(segment.begin, 0, pointCount);
        const qsizetype end = std::clamp<qsizetype>(segment.end, 0, pointCount);
        if (end - begin >= 2)
            result.append(points_.mid(begin, end - begin));
    }
    return result;
}

QList<QPointF> ReportsChartGeometry::isolatedPoints() const {
    QList<QPointF> result;
    for (const auto& segment : segments_) {
        if (segment.end - segment.begin == 1 && segment.begin >= 0 && segment.begin < points_.size())
            result.append(points_[segment.begin]);
    }
    return result;
}

QList<QDateTime> ReportsChartGeometry::ticks() const {
    if (samples_.isEmpty())
        return {};
    return MemoryHistoryBuilder::axisTicks(samples_.first().date, samples_.last().date, tickCount);
}

QList<double> ReportsChartGeometry::guideHeights() const {
    return {0.75 * height_, 0.5 * height_, 0.25 * height_};
}

bool ReportsChartGeometry::scrubbable() const {
    return presentation_ == MemoryHistoryBuilder::Presentation::active && points_.size() >= 2;
}

std::optional<double> ReportsChartGeometry::hoverPosition(double pointerX) const {
    if (!scrubbable())
        return std::nullopt;
    return std::clamp(pointerX, 0.0, std::max(width_, 0.0));
}

std::optional<ReportsChartGeometry::ScrubTarget>
ReportsChartGeometry::scrubTarget(std::optional<double> hoverX) const {
    if (presentation_ != MemoryHistoryBuilder::Presentation::active || !hoverX || !(width_ > 0))
        return std::nullopt;
    const auto index = MemoryHistoryBuilder::nearestSample(samples_, *hoverX / width_);
    if (!index || *index < 0 || *index >= samples_.size() || *index >= points_.size())
        return std::nullopt;
    return ScrubTarget{samples_[*index], points_[*index]};
}

QPointF ReportsChartGeometry::valueBadgeOrigin(const QPointF& target, double plotHeight) {
    return QPointF(2, std::min(plotHeight - 18, std::max(target.y() - 8, 0.0)));
}

QPointF ReportsChartGeometry::timeReadoutCentre(const QPointF& target, double plotWidth, double plotHeight) {
    // Above the marker unless that would come within 8 points of the plot's top.
    const double preferredY = target.y() - 34 < 8 ? target.y() + 23 : target.y() - 23;
    return QPointF(std::min(plotWidth - 40, std::max(target.x(), 40.0)),
                   std::min(plotHeight - 19, std::max(preferredY, 19.0)));
}

double ReportsChartGeometry::tickLabelCentre(int index, int count, double stripWidth) {
    if (count <= 1)
        return stripWidth * 0.5;
    if (index == 0)
        return std::min(0.2 * stripWidth, 18.0);
    if (index == count - 1)
        return stripWidth - 18 <= 0.8 * stripWidth ? 0.8 * stripWidth : stripWidth - 18;
    return static_cast<double>(index) / static_cast<double>(count - 1) * stripWidth;
}

std::optional<ModelMemorySeries> ReportsScreenState::selectedSeries(const MemorySeriesMap& series) const {
    if (!selectedModelID_)
        return std::nullopt;
    const auto found = series.constFind(*selectedModelID_);
    if (found == series.constEnd())
        return std::nullopt;
    return *found;
}

void ReportsScreenState::toggleSelection(const ModelMemorySeries& series) {
    if (selectedModelID_ == series.id)
        selectedModelID_.reset();
    else
        selectedModelID_ = series.id;
}

void ReportsScreenState::clearStaleSelection(const QList<QString>& chipIDs) {
    if (selectedModelID_ && !chipIDs.contains(*selectedModelID_))
        selectedModelID_.reset();
}

QString ReportsScreenState::windowSummary(const std::optional<MemoryHistoryBuilder::Stats>& stats,
                                          MemoryHistoryBuilder::Presentation presentation) {
    if (presentation == MemoryHistoryBuilder::Presentation::waiting || !stats)
        return QStringLiteral("Last 24 hours");
    return QStringLiteral("over %1 \u00b7 %2 samples").arg(reportDurationText(stats->span)).arg(stats->count);
}

std::optional<ReportsEmptyNote> reportsEmptyNote(MemoryHistoryBuilder::Presentation presentation) {
    switch (presentation) {
    case MemoryHistoryBuilder::Presentation::waiting:
        return ReportsEmptyNote{QStringLiteral("clock"), QStringLiteral("Check back in a few minutes"),
                                QStringLiteral("Tarnwell needs a couple of readings while this window stays "
                                               "open. The chart fills in as samples arrive.")};
    case MemoryHistoryBuilder::Presentation::idle:
        return ReportsEmptyNote{QStringLiteral("pause.circle"), QStringLiteral("Nothing held yet"),
                                QStringLiteral("No local model used memory during this window. Load one in "
                                               "Ollama, LM Studio, or similar, then check back here.")};
    case MemoryHistoryBuilder::Presentation::active:
        break;
    }
    return std::nullopt;
}

std::optional<QString> reportsChartPlaceholder(MemoryHistoryBuilder::Presentation presentation) {
    switch (presentation) {
    case MemoryHistoryBuilder::Presentation::waiting:
        return QStringLiteral("Waiting for readings\u2026");
    case MemoryHistoryBuilder::Presentation::idle:
        return QStringLiteral("0 bytes held");
    case MemoryHistoryBuilder::Presentation::active:
        break;
    }
    return std::nullopt;
}

QHash<QString, int> chipColorIndices(const QList<QString>& seriesIDs) {
    QList<QString> ids = seriesIDs;
    std::sort(ids.begin(), ids.end());
    const int colors = int(seriesPalette().size());
    QHash<QString, int> indices;
    QList<bool> taken(colors, false);
    for (const QString& id : std::as_const(ids)) {
        const int own = seriesColorIndex(id);
        int index = own;
        for (int step = 0; step < colors && taken[index]; ++step)
            index = (own + step + 1) % colors;
        // With more models than colours, the rest keep their own.
        if (taken[index])
            index = own;
        taken[index] = true;
        indices.insert(id, index);
    }
    return indices;
}

} // namespace tarnwell
