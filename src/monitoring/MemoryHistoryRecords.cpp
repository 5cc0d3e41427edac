#include "monitoring/MemoryHistoryRecords.h"

#include "detection/DetectionRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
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

// The JSON text of a string: quotes, backslashes and control characters escaped, the rest as UTF-8.
void appendString(QByteArray& json, const QString& text) {
    json.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char character : utf8) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte == '"' || byte == '\\') {
            json.append('\\').append(character);
        } else if (byte < 0x20) {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xf]};
            json.append(escaped, sizeof escaped);
        } else {
            json.append(character);
        }
    }
    json.append('"');
}

template <typename Integer> void appendInteger(QByteArray& json, Integer value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    json.append(digits, end - digits);
}

// Seconds since the reference date with the milliseconds a date holds, exactly: "794000000.125".
void appendDate(QByteArray& json, const QDateTime& date) {
    static const qint64 referenceMSecs = referenceDate().toMSecsSinceEpoch();
    const qint64 milliseconds = date.toMSecsSinceEpoch() - referenceMSecs;
    const quint64 magnitude = milliseconds < 0 ? quint64(0) - quint64(milliseconds) : quint64(milliseconds);
    if (milliseconds < 0)
        json.append('-');
    appendInteger(json, magnitude / 1000);
    unsigned fraction = unsigned(magnitude % 1000);
    if (fraction == 0)
        return;
    int places = 3;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    char text[4] = {'0', '0', '0', '0'};
    for (int place = places; place > 0; --place, fraction /= 10)
        text[place] = char('0' + fraction % 10);
    text[0] = '.';
    json.append(text, places + 1);
}

void appendBytes(QByteArray& json, quint64 bytes) {
    if (bytes <= quint64(std::numeric_limits<qint64>::max())) {
        appendInteger(json, bytes);
        return;
    }
    // Beyond the signed range the figure goes as a double, as a JSON reader would hold it anyway.
    char digits[32];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, double(bytes));
    json.append(digits, end - digits);
}

void appendSamples(QByteArray& json, const QList<MemorySample>& samples) {
    json.append('[');
    for (qsizetype index = 0; index < samples.size(); ++index) {
        if (index > 0)
            json.append(',');
        json.append("{\"date\":");
        appendDate(json, samples[index].date);
        json.append(",\"bytes\":");
        appendBytes(json, samples[index].bytes);
        json.append('}');
    }
    json.append(']');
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
    // Written by hand rather than through QJsonDocument: a day of history with twenty models is some
    // thirty thousand points, written once a minute on the main thread, and building a JSON tree of them
    // first costs several times the text itself.
    qsizetype points = samples.size();
    for (const ModelMemorySeries& entry : series)
        points += entry.samples.size();
    QByteArray json;
    json.reserve(points * 44 + series.size() * 160 + 64);
    json.append("{\"samples\":");
    appendSamples(json, samples);
    json.append(",\"series\":{");
    bool first = true;
    for (auto it = series.cbegin(); it != series.cend(); ++it) {
        if (!first)
            json.append(',');
        first = false;
        appendString(json, it.key());
        json.append(":{\"id\":");
        appendString(json, it->id);
        json.append(",\"displayName\":");
        appendString(json, it->displayName);
        json.append(",\"samples\":");
        appendSamples(json, it->samples);
        json.append('}');
    }
    json.append("}}");
    return json;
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
