#pragma once

#include <QMap>
#include <QString>

#include <variant>

namespace tarnwell {

// The value of every analytics property: text, 64-bit integer, double or Boolean, in that order. Two
// values are equal when their kind and payload are (so a NaN equals nothing).
using AnalyticsValue = std::variant<QString, qint64, double, bool>;
using AnalyticsProperties = QMap<QString, AnalyticsValue>;

} // namespace tarnwell
