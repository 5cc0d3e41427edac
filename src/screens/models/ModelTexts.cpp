#include "screens/models/ModelTexts.h"

#include "ui/SharedTexts.h"

#include <cmath>

namespace tarnwell {

namespace {

const QString emDash = QStringLiteral("\u2014");

} // namespace

QString formatParameterCount(std::optional<qint64> count) {
    if (!count || *count <= 0)
        return emDash;
    const qint64 n = *count;
    if (n < 1'000'000)
        return QString::number(n);
    if (n < 1'000'000'000)
        return QString::number(qint64(std::round(double(n) / 1e6))) + u'M';
    const double billions = double(n) / 1e9;
    if (billions == std::round(billions))
        return QString::number(qint64(billions)) + u'B';
    return QString::asprintf("%.1fB", billions);
}

QString shortAgoText(const QDateTime& date, const QDateTime& now) {
    const double elapsed = double(date.msecsTo(now)) / 1000.0;
    if (std::isnan(elapsed) || elapsed < 45)
        return QStringLiteral("just now");
    const double minutes = std::round(elapsed / 60);
    if (minutes <= 59)
        return QString::number(qint64(minutes)) + QStringLiteral("m ago");
    return QString::number(qint64(std::round(elapsed / 3600))) + QStringLiteral("h ago");
}

QString lastObservedText(const std::optional<QDateTime>& date, const QDateTime& now) {
    if (!date)
        return emDash;
    return relativeDateText(*date, now);
}

} // namespace tarnwell
