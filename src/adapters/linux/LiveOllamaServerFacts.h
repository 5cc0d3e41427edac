#pragma once

#include "adapters/OllamaServerFacts.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <array>
#include <chrono>
#include <optional>

namespace tarnwell {

class Clock;

// This machine's answers: /proc for processes (another user's environment is normally unreadable and
// then simply unknown) and for the listening sockets (/proc/net/tcp and tcp6, each socket's inode found
// among the open files of the processes of its owner), the password database for accounts, and
// `systemctl show` for the service's unit, asked only when a unit file for it is installed; where the
// service manager cannot answer (no systemd as process 1: containers, WSL) the unit's files are read as
// systemd would read them. Accounts and the unit's answer are remembered for a while: they change
// rarely, the scan asks every few seconds, and either may take a directory service or a program to
// answer; so is the last process found holding a listening socket, looked at first next time.
// Thread-safe.
class LiveOllamaServerFacts : public OllamaServerFacts {
public:
    struct Options {
        QString procRoot = QStringLiteral("/proc");
        // Where systemd keeps unit files, in its order of precedence: the unit is asked about only when
        // one of them holds ollama.service.
        QStringList unitFolders = defaultUnitFolders();
        // Whether the service manager is asked; when it is not, or cannot answer, the unit's files are
        // read.
        bool asksServiceManager = true;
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
    // This machine's places as they are below `root` as below "/" (its process table, its unit folders),
    // the service manager never asked: where a test or a tool points them at a folder of its own.
    static Options under(const QString& root);

    // `clock` must outlive the facts.
    explicit LiveOllamaServerFacts(const Clock& clock);
    LiveOllamaServerFacts(const Clock& clock, Options options);

    uid_t currentUser() const override;
    std::optional<uid_t> processOwner(qint32 pid) const override;
    std::optional<QProcessEnvironment> processEnvironment(qint32 pid) const override;
    std::optional<QList<QByteArray>> processArguments(qint32 pid) const override;
    std::optional<Listener> loopbackListener(const QString& host, quint16 port) const override;
    std::optional<Account> account(uid_t uid) const override;
    std::optional<QProcessEnvironment> serviceEnvironment() const override;
    Folder folder(const QString& path) const override;

    // Runs `program` with `arguments` (never through a shell), its input and errors going nowhere, and
    // gives its output when it exits with 0 within `deadline` and writes at most `cap` bytes; otherwise
    // it is killed and nothing is given. Blocks the calling thread for at most about `deadline`.
    static std::optional<QByteArray> runBoundedCommand(const QString& program, const QStringList& arguments,
                                                       std::chrono::milliseconds deadline, qint64 cap);

    // A socket of a /proc/net/tcp or tcp6 table in the LISTEN state.
    struct ListeningSocket {
        // IPv6; an IPv4 address as ::ffff:a.b.c.d.
        std::array<quint8, 16> address{};
        // From the tcp6 table: bound to "::" it takes IPv4 connections too.
        bool ipv6 = false;
        quint16 port = 0;
        uid_t owner = 0;
        quint64 inode = 0;

        friend bool operator==(const ListeningSocket&, const ListeningSocket&) = default;
    };
    // The listening sockets of a tcp table (`ipv6`: of tcp6), addresses in the kernel's byte order of
    // this machine; lines of any other form, and sockets in any other state, are passed over.
    static QList<ListeningSocket> parseListeningSockets(QByteArrayView table, bool ipv6);
    // The one of `sockets` that takes a connection to `host` (a loopback address, or "localhost" for
    // 127.0.0.1 and ::1), port `port`, as the kernel chooses: one bound to that very address before one
    // bound to every IPv4 address, before one bound to every address. Nothing for another host.
    static std::optional<ListeningSocket> loopbackListenerAmong(const QList<ListeningSocket>& sockets,
                                                                const QString& host, quint16 port);

private:
    std::optional<QProcessEnvironment> askService() const;
    std::optional<QProcessEnvironment> readUnitFiles() const;
    std::optional<qint32> processHolding(quint64 inode, uid_t owner) const;
    bool holdsSocket(qint32 pid, quint64 inode) const;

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
    mutable QMutex holderMutex_;
    // The last socket's inode and the process found holding it.
    mutable std::optional<std::pair<quint64, qint32>> lastHolder_;
};

} // namespace tarnwell
