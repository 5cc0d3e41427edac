#pragma once

#include "adapters/OllamaServerFacts.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell::testing {

// A machine set up by hand for the Ollama adapter: which user each process runs as, whose environment
// can be read, what it was started with, who listens on which port, the accounts, the system service's unit, and folders standing in as another user's (a
// test cannot make files of another user unless it runs as root). Folders nobody set up are as the
// file system has them. Only read while scans run.
class FakeOllamaServerFacts : public OllamaServerFacts {
public:
    uid_t self = ::geteuid();
    QHash<qint32, uid_t> owners;
    // A process missing here has an environment that cannot be read.
    QHash<qint32, QProcessEnvironment> environments;
    // What each process was started with; a process missing here is gone.
    QHash<qint32, QList<QByteArray>> arguments;
    // Who listens on each port of the loopback interface.
    QHash<quint16, Listener> listeners;
    QHash<uid_t, Account> accounts;
    std::optional<QProcessEnvironment> unit;
    // Folders that belong to another user, with everything below them.
    QHash<QString, uid_t> folderOwners;
    // Folders that cannot be read, with everything below them.
    QSet<QString> unreadable;
    mutable std::atomic<int> unitQuestions{0};

    uid_t currentUser() const override { return self; }
    std::optional<uid_t> processOwner(qint32 pid) const override {
        return owners.contains(pid) ? std::optional(owners.value(pid)) : std::nullopt;
    }
    std::optional<QProcessEnvironment> processEnvironment(qint32 pid) const override {
        return environments.contains(pid) ? std::optional(environments.value(pid)) : std::nullopt;
    }
    std::optional<QList<QByteArray>> processArguments(qint32 pid) const override {
        return arguments.contains(pid) ? std::optional(arguments.value(pid)) : std::nullopt;
    }
    std::optional<Listener> loopbackListener(const QString&, quint16 port) const override {
        return listeners.contains(port) ? std::optional(listeners.value(port)) : std::nullopt;
    }
    std::optional<Account> account(uid_t uid) const override {
        return accounts.contains(uid) ? std::optional(accounts.value(uid)) : std::nullopt;
    }
    std::optional<QProcessEnvironment> serviceEnvironment() const override {
        ++unitQuestions;
        return unit;
    }
    Folder folder(const QString& path) const override {
        const QString standard = paths::standardized(path);
        Folder result;
        std::optional<uid_t> standIn;
        bool closed = false;
        for (QString above = standard; !above.isEmpty() && above != QLatin1String("/");
             above = QFileInfo(above).path()) {
            if (!standIn && folderOwners.contains(above))
                standIn = folderOwners.value(above);
            closed = closed || unreadable.contains(above);
        }
        struct stat status {};
        const bool there = ::stat(paths::nativeBytes(standard).constData(), &status) == 0;
        if (closed) {
            result.access = FolderAccess::unreadable;
            result.owner =
                standIn ? standIn : (there ? std::optional<uid_t>(status.st_uid) : std::optional(self));
            return result;
        }
        if (!there || !S_ISDIR(status.st_mode))
            return result;
        result.access = FolderAccess::readable;
        result.owner = standIn ? *standIn : status.st_uid;
        return result;
    }
};

} // namespace tarnwell::testing
