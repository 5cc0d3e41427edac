#pragma once

#include <QString>

#include <optional>

namespace tarnwell {

// The value of a text that is, as a whole, one decimal floating-point number as the C library reads
// it in the POSIX locale, whatever locale the application runs in. Nothing for leading white space,
// trailing characters or an empty text. The value may be infinite or not a number: callers range-check.
std::optional<double> parseDecimalNumber(const QString& text);

// The value rounded to the nearest whole number, halves away from zero, when that lies in the signed
// 64-bit range; nothing otherwise (NaN included).
std::optional<qint64> roundedToInt64(double value);

} // namespace tarnwell
