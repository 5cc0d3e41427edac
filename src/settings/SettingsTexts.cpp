#include "settings/SettingsTexts.h"

#include <QDir>

#include <algorithm>

namespace tarnwell {

QString tildeAbbreviatedPath(const QString& path, const QString& homeDirectory) {
    const QString home = QDir::cleanPath(homeDirectory);
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString plainToolTip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

QString minutesText(qint64 minutes) {
    return QString::number(minutes) + QStringLiteral(" min");
}

std::optional<qint64> steppedValue(qint64 value, int direction, qint64 lower, qint64 upper) {
    if (direction > 0 && value >= upper)
        return std::nullopt;
    if (direction < 0 && value <= lower)
        return std::nullopt;
    if (direction == 0)
        return std::nullopt;
    return std::clamp(value + (direction > 0 ? 1 : -1), lower, upper);
}

std::optional<qint64> typedStepperValue(const QString& typed, qint64 lower, qint64 upper) {
    const QString digits = typed.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool fits = false;
    const qint64 number = digits.toLongLong(&fits);
    // Digits too many for a number are above any range.
    if (!fits)
        return upper;
    return std::clamp(number, lower, upper);
}

} // namespace tarnwell
