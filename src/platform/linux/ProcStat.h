#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace tarnwell {

// The fields of a /proc/<pid>/stat line after the command name. The name may hold spaces and
// parentheses, so fields are counted after the last ')': index 0 is the state (field 3 of the line).
// Empty for a line without a name.
QList<QByteArray> statFieldsAfterName(const QByteArray& line);

// The index in statFieldsAfterName of the process's start time (field 22 of the line): clock ticks
// after boot.
inline constexpr qsizetype statStartTimeIndex = 19;

// The start time of /proc/<pid>/stat under `procRoot`; absent when the process has gone or the line
// cannot be read.
std::optional<quint64> processStartTime(const QByteArray& procRoot, qint32 pid);

} // namespace tarnwell
