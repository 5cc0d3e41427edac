#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwell {

// Strict reading of another program's JSON into typed fields. A key may be missing or null; present
// with a value of another type, it spoils the whole body (ok() turns false), and the caller then takes
// the body as no answer at all rather than as a partial one.
class TypedJsonReader {
public:
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    std::optional<QString> optionalString(const QJsonObject& object, QLatin1String key);
    QString requiredString(const QJsonObject& object, QLatin1String key);
    // A whole number from 0 to 2^64 - 1.
    std::optional<quint64> optionalUnsigned(const QJsonObject& object, QLatin1String key);
    // A whole number within the signed 64-bit range.
    std::optional<qint64> optionalInteger(const QJsonObject& object, QLatin1String key);
    std::optional<bool> optionalBool(const QJsonObject& object, QLatin1String key);
    std::optional<QJsonObject> optionalObject(const QJsonObject& object, QLatin1String key);
    // An array whose every element is a string.
    std::optional<QStringList> optionalStrings(const QJsonObject& object, QLatin1String key);
    // The objects of the array under `key`, which must be there.
    QList<QJsonObject> requiredObjects(const QJsonObject& object, QLatin1String key);

private:
    bool ok_ = true;
};

// The top-level object of a JSON document; nothing for invalid JSON or another top-level kind.
std::optional<QJsonObject> topLevelJsonObject(const QByteArray& body);

} // namespace tarnwell
