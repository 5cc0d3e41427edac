#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwell::testing {

inline const QString largeKey = QStringLiteral("reports.memoryHistory.v2");
inline const QString preferenceKey = QStringLiteral("pref.monitoring.samplingIntervalSeconds");

// The large value of one round: a header naming the round, then bytes that follow from it, of a length
// that changes from round to round, so a value cut short or mixed from two rounds is told from a whole one.
inline QByteArray largeValue(qint64 round) {
    const QByteArray header = "round " + QByteArray::number(round) + ';';
    QByteArray value = header;
    const qsizetype size = 200 * 1024 + (round * 7919) % 65536;
    value.reserve(size);
    quint32 state = quint32(round) * 2654435761u + 1;
    while (value.size() < size) {
        state = state * 1664525u + 1013904223u;
        value.append(char('a' + (state >> 27)));
    }
    return value;
}

// The round a whole large value was set in; absent for anything else.
inline std::optional<qint64> roundOfLargeValue(const QByteArray& value) {
    if (!value.startsWith("round "))
        return std::nullopt;
    bool ok = false;
    const qint64 round = value.mid(6, value.indexOf(';') - 6).toLongLong(&ok);
    if (!ok || value != largeValue(round))
        return std::nullopt;
    return round;
}

} // namespace tarnwell::testing
