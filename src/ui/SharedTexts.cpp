#include "ui/SharedTexts.h"

#include <array>
#include <cmath>

namespace tarnwell {

namespace {

const QString emDash() {
    return QStringLiteral("\u2014");
}

// Fraction digits per unit, as desktop memory figures commonly show them: whole
// kilobytes, then more precision as the unit grows. Trailing zeros are dropped.
struct Unit {
    QLatin1String name;
    int fractionDigits;
};

constexpr std::array<Unit, 7> units{{
    {QLatin1String("bytes"), 0},
    {QLatin1String("KB"), 0},
    {QLatin1String("MB"), 1},
    {QLatin1String("GB"), 2},
    {QLatin1String("TB"), 2},
    {QLatin1String("PB"), 2},
    {QLatin1String("EB"), 2},
}};

QString countedUnit(qint64 count, const char* singular, const char* plural) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? singular : plural);
}

} // namespace

QString formatMemoryBytes(std::optional<quint64> bytes, const QLocale& locale) {
    if (!bytes) {
        return emDash();
    }
    if (*bytes == 0) {
        return QStringLiteral("0");
    }
    if (*bytes < 1024) {
        return locale.toString(static_cast<qulonglong>(*bytes)) + QLatin1Char(' ') +
               QLatin1String(*bytes == 1 ? "byte" : "bytes");
    }
    long double value = static_cast<long double>(*bytes);
    std::size_t index = 0;
    while (value >= 1024.0L && index + 1 < units.size()) {
        value /= 1024.0L;
        ++index;
    }
    // Rounding may carry into the next unit (1,023.9 KB is shown as 1 MB, not "1,024 KB").
    const auto roundedTo = [](long double number, int digits) {
        const long double factor = std::pow(10.0L, digits);
        return std::round(number * factor) / factor;
    };
    long double shown = roundedTo(value, units[index].fractionDigits);
    if (shown >= 1024.0L && index + 1 < units.size()) {
        ++index;
        shown = roundedTo(value / 1024.0L, units[index].fractionDigits);
    }
    QString number = locale.toString(static_cast<double>(shown), 'f', units[index].fractionDigits);
    if (units[index].fractionDigits > 0) {
        const QString decimal = locale.decimalPoint();
        const QString zero = locale.zeroDigit();
        if (number.contains(decimal)) {
            while (number.endsWith(zero)) {
                number.chop(zero.size());
            }
            if (number.endsWith(decimal)) {
                number.chop(decimal.size());
            }
        }
    }
    return number + QLatin1Char(' ') + units[index].name;
}

QString formatPercent(std::optional<double> percent) {
    if (!percent || !std::isfinite(*percent)) {
        return emDash();
    }
    // std::round takes halves away from zero; adding 0 turns a negative zero ("-0.4") into "0". The
    // rounded value is written without an integer conversion, which would wrap beyond 64 bits.
    const double rounded = std::round(*percent) + 0.0;
    return QString::number(rounded, 'f', 0) + QLatin1Char('%');
}

QString samplingCadenceText(std::chrono::duration<double> interval) {
    const double seconds = std::trunc(interval.count());
    if (!(seconds >= 1)) {
        return QStringLiteral("Updating continuously");
    }
    const auto whole = static_cast<qint64>(seconds);
    if (whole == 1) {
        return QStringLiteral("Updating every second");
    }
    if (whole == 60) {
        return QStringLiteral("Updating every minute");
    }
    if (whole % 60 == 0) {
        return QStringLiteral("Updating every %1 minutes").arg(whole / 60);
    }
    return QStringLiteral("Updating every %1 seconds").arg(whole);
}

QString sampleAgeText(const std::optional<QDateTime>& lastSampledAt, const QDateTime& now) {
    if (!lastSampledAt) {
        return QStringLiteral("Waiting for first sample");
    }
    // Integer division truncates toward zero, so 1.9 s is 1 and a time in the future is negative.
    const qint64 seconds = lastSampledAt->msecsTo(now) / 1000;
    if (seconds <= 1) {
        return QStringLiteral("Updated just now");
    }
    return QStringLiteral("Updated %1s ago").arg(seconds);
}

QString relativeDateText(const QDateTime& date, const QDateTime& now) {
    const bool future = date > now;
    const QDateTime earlier = (future ? now : date).toLocalTime();
    const QDateTime later = (future ? date : now).toLocalTime();

    // The largest calendar unit that fits between the two moments names the distance, as a person
    // would say it: 40 days is "last month", not "5 weeks ago".
    int years = later.date().year() - earlier.date().year();
    if (years > 0 && earlier.addYears(years) > later) {
        --years;
    }
    QDateTime cursor = earlier.addYears(years);
    int months =
        (later.date().year() - cursor.date().year()) * 12 + later.date().month() - cursor.date().month();
    if (months > 0 && cursor.addMonths(months) > later) {
        --months;
    }
    cursor = cursor.addMonths(months);
    // Each step in local time costs a conversion through the time-zone rules, and this runs for every
    // row a sample changes: start from the calendar's count of days and correct it across a change of
    // clocks, rather than stepping a day at a time.
    qint64 days = cursor.date().daysTo(later.date());
    while (days > 0 && cursor.addDays(days) > later) {
        --days;
    }
    while (cursor.addDays(days + 1) <= later) {
        ++days;
    }
    cursor = cursor.addDays(days);
    const qint64 remaining = cursor.secsTo(later);
    const qint64 hours = remaining / 3600;
    const qint64 minutes = remaining % 3600 / 60;
    const qint64 seconds = remaining % 60;

    struct Named {
        qint64 count;
        const char* singular;
        const char* plural;
        const char* last;
        const char* next;
    };
    const std::array<Named, 7> candidates{{
        {years, "year", "years", "last year", "next year"},
        {months, "month", "months", "last month", "next month"},
        {days / 7, "week", "weeks", "last week", "next week"},
        {days % 7, "day", "days", "yesterday", "tomorrow"},
        {hours, "hour", "hours", nullptr, nullptr},
        {minutes, "minute", "minutes", nullptr, nullptr},
        {seconds, "second", "seconds", nullptr, nullptr},
    }};
    for (const Named& unit : candidates) {
        if (unit.count == 0) {
            continue;
        }
        if (unit.count == 1 && unit.last) {
            return QLatin1String(future ? unit.next : unit.last);
        }
        const QString amount = countedUnit(unit.count, unit.singular, unit.plural);
        return future ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
    }
    return QStringLiteral("now");
}

std::optional<QString> modelStateSentence(bool isLoaded, const std::optional<QDateTime>& keepAliveExpiresAt,
                                          const std::optional<QDateTime>& lastUsed, const QDateTime& now) {
    if (!isLoaded) {
        return QStringLiteral("Resting on disk. It loads into memory the next time an app needs it.");
    }
    if (keepAliveExpiresAt && *keepAliveExpiresAt > now) {
        return QStringLiteral("Loaded and set to unload itself soon unless it's used again.");
    }
    constexpr qint64 idleAfterMilliseconds = 900 * 1000;
    if (lastUsed && lastUsed->msecsTo(now) > idleAfterMilliseconds) {
        return QStringLiteral(
            "Loaded but idle for a while \u2014 it stays ready and frees its memory when the "
            "runtime decides to.");
    }
    return std::nullopt;
}

QString lastUseText(bool isLoaded, const std::optional<QDateTime>& lastUsed, const QDateTime& now) {
    if (isLoaded) {
        return QStringLiteral("Loaded and active now.");
    }
    if (!lastUsed) {
        return QStringLiteral("Not observed in use during monitoring yet.");
    }
    return QStringLiteral("Last observed ") + relativeDateText(*lastUsed, now) + QLatin1Char('.');
}

std::optional<QString> modelStateSentence(const DetectedModel& model, const QDateTime& now) {
    return modelStateSentence(model.isLoaded, model.keepAliveExpiresAt, model.lastUsed, now);
}

QString lastUseText(const DetectedModel& model, const QDateTime& now) {
    return lastUseText(model.isLoaded, model.lastUsed, now);
}

} // namespace tarnwell
