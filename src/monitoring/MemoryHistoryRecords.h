#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tarnwell {

// One point of the memory history: bytes held at one sample time.
struct MemorySample {
    QDateTime date;
    quint64 bytes = 0;

    friend bool operator==(const MemorySample&, const MemorySample&) = default;
};

// One model's memory history, oldest point first.
struct ModelMemorySeries {
    QString id;
    QString displayName;
    QList<MemorySample> samples;

    friend bool operator==(const ModelMemorySeries&, const ModelMemorySeries&) = default;
};

// One loaded model's resident bytes at one sample, as the sample fan-out hands it to the history.
struct ModelMemoryReading {
    QString id;
    QString name;
    quint64 bytes = 0;

    friend bool operator==(const ModelMemoryReading&, const ModelMemoryReading&) = default;
};

// The per-model series, keyed by model id.
using MemorySeriesMap = QMap<QString, ModelMemorySeries>;

// What the history stores: the totals and the per-model series.
struct MemoryHistoryDocument {
    QList<MemorySample> samples;
    MemorySeriesMap series;

    friend bool operator==(const MemoryHistoryDocument&, const MemoryHistoryDocument&) = default;

    // Compact UTF-8 JSON: {"samples": [{"date": seconds since 2001-01-01 UTC, "bytes": n}, ...],
    // "series": {"<model id>": {"id": ..., "displayName": ..., "samples": [...]}}}.
    QByteArray toJson() const;
    // Absent when the text is not such a document; every member listed above is required.
    static std::optional<MemoryHistoryDocument> fromJson(const QByteArray& json);
    // The older stored form: a JSON array of sample objects (totals only).
    static std::optional<QList<MemorySample>> samplesFromJson(const QByteArray& json);
};

} // namespace tarnwell
