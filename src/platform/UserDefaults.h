#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace tarnwell {

// The per-user preference store. Values keep their exact kind, because readers decode "a value of the
// wrong kind" to a default: Boolean (bool), 64-bit integer (qlonglong), double, string (QString), array
// (QVariantList of these kinds), dictionary (QVariantMap), date (QDateTime, UTC) and data (QByteArray).
// setValue normalises int/uint/QStringList into those kinds and ignores any other kind.
//
// Implementations are safe to call from any thread: the preference store writes on the main thread
// while the detection engine, the memory guard and the reclaim planner read keys off it.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The stored value with its kind, or an invalid QVariant when the key is absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;

    bool contains(const QString& key) const { return value(key).isValid(); }

    // Typed readers in the manner of the platform store these settings were designed for.
    // A string, or a number rendered as text; absent for every other kind.
    std::optional<QString> stringValue(const QString& key) const;
    // The value when it is an array; absent otherwise.
    std::optional<QVariantList> arrayValue(const QString& key) const;
    // The value when it is an array whose every element is a string; absent otherwise.
    std::optional<QStringList> stringArrayValue(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    // The kinds the store accepts, after normalisation; invalid when the kind cannot be stored.
    static QVariant normalised(const QVariant& value);
};

// Process-local store: the test double and the store used when nothing is to be persisted.
class InMemoryUserDefaults : public UserDefaults {
public:
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

private:
    mutable QMutex mutex_;
    QVariantMap values_;
};

} // namespace tarnwell
