/*
 * Two independent conversions: text to double, where the whole text must be a number whatever the
 * process locale, and double to a 64-bit integer, refusing what does not fit.
 */
#include "adapters/NumberText.h"

#include <QByteArray>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace tarnwell {

namespace {

locale_t posixLocale() {
    // Created once and kept for the life of the process. It makes "1.5" parse alike where the
    // user's locale writes a decimal comma.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

std::optional<double> parseDecimalNumber(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // strtod would skip leading white space; the whole text must be the number.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    char* parsedEnd = nullptr;
    const double value = strtod_l(bytes.constData(), &parsedEnd, posixLocale());
    if (parsedEnd != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

std::optional<qint64> roundedToInt64(double value) {
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::round(value);
    // NaN fails both comparisons.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        return std::nullopt;
    return qint64(rounded);
}

} // namespace tarnwell
