#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwell {

// A small store of secrets kept by the system for this user (the login keychain or the desktop's
// secret service). Blocking; either operation may fail, and callers fall back on their own.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QByteArray> read(const QString& service, const QString& account) = 0;
    // Replaces the item's data, or adds the item; false when neither worked.
    virtual bool write(const QString& service, const QString& account, const QByteArray& data) = 0;
};

// The store of a system without one: reads find nothing, writes fail.
class NoSecretStore : public SecretStore {
public:
    std::optional<QByteArray> read(const QString&, const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, const QByteArray&) override { return false; }
};

} // namespace tarnwell
