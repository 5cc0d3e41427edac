#include "screens/activity/MemorySparklinePoints.h"

#include "ui/SharedTexts.h"

#include <algorithm>

namespace tarnwell {

QList<QPointF> sparklinePoints(const QList<quint64>& samples, qreal width, qreal height) {
    QList<QPointF> points;
    if (samples.size() < 2)
        return points;
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    const double minimum = static_cast<double>(*low);
    const double range = static_cast<double>(*high) - minimum;
    const qreal step = width / static_cast<qreal>(samples.size() - 1);
    points.reserve(samples.size());
    for (qsizetype k = 0; k < samples.size(); ++k) {
        const double elevation = range > 0 ? (static_cast<double>(samples[k]) - minimum) / range : 0.5;
        points.append(QPointF(step * static_cast<qreal>(k), height - elevation * height));
    }
    return points;
}

QString recentMemoryCaption(const QList<quint64>& samples) {
    if (samples.size() < 2)
        return notEnoughHistoryText;
    return QStringLiteral("Now ") + formatMemoryBytes(samples.last()) + QStringLiteral(" \u00b7 ") +
           QString::number(samples.size()) + QStringLiteral(" samples this session");
}

} // namespace tarnwell
