/*
 * Checks the JSON kind of each value before converting it, since Qt's own conversions quietly
 * return a default for a wrong kind. A body is first turned into an object by topLevelJsonObject,
 * and its fields are then read one by one through a single reader. The methods share one flag that
 * a mismatch clears and nothing here sets again, so each body needs a fresh reader. An empty
 * result can mean either a missing key or a wrong kind; only ok(), asked after the last read,
 * tells them apart.
 */
#include "adapters/TypedJsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace tarnwell {

namespace {

bool isAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

} // namespace

std::optional<QString> TypedJsonReader::optionalString(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString()) {
        fail();
        return std::nullopt;
    }
    return value.toString();
}

QString TypedJsonReader::requiredString(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    // A missing key yields an undefined value, so missing and null fail here too.
    if (!value.isString()) {
        fail();
        return {};
    }
    return value.toString();
}

std::optional<quint64> TypedJsonReader::optionalUnsigned(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    const double number = value.toDouble(-1);
    // The range check must come before the cast below, because converting an out-of-range double
    // to an integer is undefined. 3.0 passes, while 3.5 and -1 fail.
    if (!value.isDouble() || !std::isfinite(number) || number < 0 || number != std::floor(number) ||
        number >= 18446744073709551616.0) {
        fail();
        return std::nullopt;
    }
    // Integers within the signed range keep every digit.
    const qint64 exact = value.toInteger(-1);
    // From 2^63 up toInteger gives its default of -1, so the double is used and low digits may be
    // rounded: 9223372036854775809 becomes 9223372036854775808.
    return exact >= 0 ? quint64(exact) : quint64(number);
}

std::optional<qint64> TypedJsonReader::optionalInteger(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || !std::isfinite(number) || number != std::floor(number) ||
        number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
        fail();
        return std::nullopt;
    }
    // The fallback cast is evaluated on every call, even when unused, so it relies on the range
    // check above.
    return value.toInteger(qint64(number));
}

std::optional<bool> TypedJsonReader::optionalBool(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isBool()) {
        fail();
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<QJsonObject> TypedJsonReader::optionalObject(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isObject()) {
        fail();
        return std::nullopt;
    }
    return value.toObject();
}

std::optional<QStringList> TypedJsonReader::optionalStrings(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isArray()) {
        fail();
        return std::nullopt;
    }
    QStringList strings;
    for (const QJsonValue element : value.toArray()) {
        // One wrong element discards the strings gathered so far; an empty array gives an empty
        // list, not nothing.
        if (!element.isString()) {
            fail();
            return std::nullopt;
        }
        strings.append(element.toString());
    }
    return strings;
}

QList<QJsonObject> TypedJsonReader::requiredObjects(const QJsonObject& object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (!value.isArray()) {
        fail();
        return {};
    }
    QList<QJsonObject> objects;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isObject()) {
            fail();
            return {};
        }
        objects.append(element.toObject());
    }
    return objects;
}

std::optional<QJsonObject> topLevelJsonObject(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace tarnwell
