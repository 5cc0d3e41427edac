#pragma once

#include "adapters/OllamaServerFacts.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tarnwell {

class Clock;

// This machine's answers: /proc for processes (another user's environment is normally unreadable and
// then simply unknown), the password database for accounts, and `systemctl show` for the service's
// unit, asked only when a unit file for it is installed. Accounts and the unit's answer are remembered
// for a while: they change rarely, the scan asks every few seconds, and either may take a directory
// service or a program to answer. Thread-safe.
class LiveOllamaServerFacts : public OllamaServerFacts {
public:
    struct Options {
        QString procRoot = QStringLiteral("/proc");
        // Where systemd keeps unit files: the unit is asked about only when one of them holds
        // ollama.service.
        QStringList unitFolders = defaultUnitFolders();
        // The program asked for the unit's settings; empty: systemctl from the system's own folders.
        QString systemctl;
        // The whole run of that program, and how much of its output is read; a slower or longer
        // answer is no answer.
        std::chrono::milliseconds commandDeadline{1500};
        qint64 outputCap = 64 * 1024;
        // How long an answer about the unit (also "no unit") or an account is kept.
        std::chrono::seconds serviceLifetime{300};
    };

    static QStringList defaultUnitFolders();

    // `clock` must outlive the facts.
    explicit LiveOllamaServerFacts(const Clock& clock);
    LiveOllamaServerFacts(const Clock& clock, Options options);

    uid_t currentUser() const override;
    std::optional<uid_t> processOwner(qint32 pid) const override;
    std::optional<QProcessEnvironment> processEnvironment(qint32 pid) const override;
    std::optional<Account> account(uid_t uid) const override;
    std::optional<QProcessEnvironment> serviceEnvironment() const override;
    Folder folder(const QString& path) const override;

    // Runs `program` with `arguments` (never through a shell), its input and errors going nowhere, and
    // gives its output when it exits with 0 within `deadline` and writes at most `cap` bytes; otherwise
    // it is killed and nothing is given. Blocks the calling thread for at most about `deadline`.
    static std::optional<QByteArray> runBoundedCommand(const QString& program, const QStringList& arguments,
                                                       std::chrono::milliseconds deadline, qint64 cap);

private:
    std::optional<QProcessEnvironment> askService() const;

    struct ServiceAnswer {
        std::optional<QProcessEnvironment> environment;
        std::chrono::nanoseconds at;
    };
    struct AccountAnswer {
        std::optional<Account> account;
        std::chrono::nanoseconds at;
    };

    const Clock& clock_;
    Options options_;
    mutable QMutex serviceMutex_;
    mutable std::optional<ServiceAnswer> service_;
    mutable QMutex accountsMutex_;
    mutable QHash<uid_t, AccountAnswer> accounts_;
};

} // namespace tarnwell
