#pragma once

#include <QList>
#include <QPointF>
#include <QString>

namespace tarnwell {

// The points of a sparkline of byte samples (oldest first) in a box of the given size, y growing
// downward: the oldest on the leading edge, the newest on the trailing edge, the largest touching the
// top and the smallest the bottom; equal samples lie at half height. None for fewer than two samples.
QList<QPointF> sparklinePoints(const QList<quint64>& samples, qreal width, qreal height);

// "Now 1.5 GB · 12 samples this session" for two samples or more; the hint that history is still
// filling in otherwise.
QString recentMemoryCaption(const QList<quint64>& samples);

inline const QString notEnoughHistoryText =
    QStringLiteral("Not enough history yet \u2014 this fills in as samples arrive.");

} // namespace tarnwell
