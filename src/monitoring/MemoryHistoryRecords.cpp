#include "monitoring/MemoryHistoryRecords.h"

#include "detection/DetectionRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace tarnwell {

namespace {

std::optional<QDateTime> dateFromJson(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const QDateTime date = dateFromReferenceSeconds(value.toDouble());
    return date.isValid() ? std::optional(date) : std::nullopt;
}

QJsonValue bytesToJson(quint64 bytes) {
    if (bytes <= quint64(std::numeric_limits<qint64>::max()))
        return QJsonValue(qint64(bytes));
    return QJsonValue(double(bytes));
}

std::optional<quint64> bytesFromJson(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const qint64 integer = value.toInteger(-1);
    if (integer >= 0)
        return quint64(integer);
    // Integers beyond the signed range are written and read as doubles, which round the largest
    // figure, a saturated total, up to 2^64; that still reads back as the largest figure.
    const double number = value.toDouble();
    if (number >= 9223372036854775808.0 && number < 18446744073709551616.0 && std::floor(number) == number)
        return quint64(number);
    if (number == 18446744073709551616.0)
        return std::numeric_limits<quint64>::max();
    return std::nullopt;
}

QJsonArray samplesToJson(const QList<MemorySample>& samples) {
    QJsonArray array;
    for (const MemorySample& sample : samples)
        array.append(QJsonObject{{QStringLiteral("date"), secondsSinceReferenceDate(sample.date)},
                                 {QStringLiteral("bytes"), bytesToJson(sample.bytes)}});
    return array;
}

std::optional<QList<MemorySample>> samplesFromJsonValue(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<MemorySample> samples;
    const QJsonArray array = value.toArray();
    samples.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const auto date = dateFromJson(object.value(QLatin1String("date")));
        const auto bytes = bytesFromJson(object.value(QLatin1String("bytes")));
        if (!date || !bytes)
            return std::nullopt;
        samples.append({*date, *bytes});
    }
    return samples;
}

} // namespace

QByteArray MemoryHistoryDocument::toJson() const {
    QJsonObject seriesObject;
    for (auto it = series.cbegin(); it != series.cend(); ++it)
        seriesObject.insert(it.key(), QJsonObject{{QStringLiteral("id"), it->id},
                                                  {QStringLiteral("displayName"), it->displayName},
                                                  {QStringLiteral("samples"), samplesToJson(it->samples)}});
    const QJsonObject document{{QStringLiteral("samples"), samplesToJson(samples)},
                               {QStringLiteral("series"), seriesObject}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

std::optional<MemoryHistoryDocument> MemoryHistoryDocument::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return std::nullopt;
    const QJsonObject object = parsed.object();
    MemoryHistoryDocument document;
    const auto totals = samplesFromJsonValue(object.value(QLatin1String("samples")));
    const QJsonValue seriesValue = object.value(QLatin1String("series"));
    if (!totals || !seriesValue.isObject())
        return std::nullopt;
    document.samples = *totals;
    const QJsonObject seriesObject = seriesValue.toObject();
    for (auto it = seriesObject.constBegin(); it != seriesObject.constEnd(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        const QJsonObject entry = it.value().toObject();
        const QJsonValue id = entry.value(QLatin1String("id"));
        const QJsonValue displayName = entry.value(QLatin1String("displayName"));
        const auto points = samplesFromJsonValue(entry.value(QLatin1String("samples")));
        if (!id.isString() || !displayName.isString() || !points)
            return std::nullopt;
        document.series.insert(it.key(), {id.toString(), displayName.toString(), *points});
    }
    return document;
}

std::optional<QList<MemorySample>> MemoryHistoryDocument::samplesFromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isArray())
        return std::nullopt;
    return samplesFromJsonValue(QJsonValue(parsed.array()));
}

} // namespace tarnwell
