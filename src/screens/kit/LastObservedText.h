#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarnwell {

// The "Last observed" cell of the Applications and Models tables: "—" without a date, else the date
// in words relative to now.
QString lastObservedText(const std::optional<QDateTime>& date, const QDateTime& now);

} // namespace tarnwell
