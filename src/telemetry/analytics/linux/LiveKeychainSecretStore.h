#pragma once

#include "telemetry/analytics/SecretStore.h"

#include <chrono>

namespace tarnwell {

// The desktop's secret service (through QtKeychain). Each call waits at most `timeout` for an answer,
// so a session without a secret service costs a bounded delay and then reads as empty.
class LiveKeychainSecretStore : public SecretStore {
public:
    explicit LiveKeychainSecretStore(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000))
        : timeout_(timeout) {}
    std::optional<QByteArray> read(const QString& service, const QString& account) override;
    bool write(const QString& service, const QString& account, const QByteArray& data) override;

private:
    std::chrono::milliseconds timeout_;
};

} // namespace tarnwell
