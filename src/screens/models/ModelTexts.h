#pragma once

// lastObservedText is shared with the Applications table.
#include "screens/kit/LastObservedText.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tarnwell {

// A parameter count as the Models table and inspector write it: "—" for none, zero or a negative
// count; the plain number below a million; whole millions ("8M", up to "1000M"); billions as a whole
// number when exact ("7B"), else with one decimal ("7.2B", "7.0B").
QString formatParameterCount(std::optional<qint64> count);

// How long ago `date` was, in one short unit: "just now" under 45 s (and for a date in the future),
// then rounded minutes up to "59m ago", then rounded hours ("72h ago"; there is no larger unit).
QString shortAgoText(const QDateTime& date, const QDateTime& now);


} // namespace tarnwell
