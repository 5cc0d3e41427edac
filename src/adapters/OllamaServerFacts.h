#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace tarnwell {

// What the Ollama adapter needs to know about this machine to find the models folder of the Ollama
// server that runs. Linux installs Ollama as a system service that runs as a user of its own, so the
// folder is often another user's: that user's home's .ollama/models, or the OLLAMA_MODELS the service
// was started with. Every answer may be "don't know"; nothing here fails outward. Called from the
// scan's worker threads.
class OllamaServerFacts {
public:
    struct Account {
        QString name;
        QString homeDirectory;
    };
    enum class FolderAccess { absent, readable, unreadable };
    struct Folder {
        FolderAccess access = FolderAccess::absent;
        // Who owns it or, when it cannot be looked at, the nearest folder above it that can; absent
        // when nothing on the way could be looked at.
        std::optional<uid_t> owner;
    };

    virtual ~OllamaServerFacts() = default;

    // The user this program runs as.
    virtual uid_t currentUser() const = 0;
    // The user a process runs as; nothing when the process is gone.
    virtual std::optional<uid_t> processOwner(qint32 pid) const = 0;
    // A process's environment; nothing when it cannot be read, as is normal for another user's process.
    virtual std::optional<QProcessEnvironment> processEnvironment(qint32 pid) const = 0;
    // A user's name and home folder; nothing for an unknown user.
    virtual std::optional<Account> account(uid_t uid) const = 0;
    // The variables Ollama's system service unit sets for its server (its Environment=); nothing when
    // there is no such unit or it cannot be asked.
    virtual std::optional<QProcessEnvironment> serviceEnvironment() const = 0;
    // Whether a folder is there and can be listed.
    virtual Folder folder(const QString& path) const = 0;
};

// The variables of `systemctl show -p Environment` output: one line "Environment=" followed by
// assignments separated by spaces, each written bare or in double quotes with backslash escapes (as
// systemctl quotes values holding spaces). Nothing for output of any other form.
std::optional<QProcessEnvironment> parseUnitEnvironment(const QByteArray& output);

// The variables of a process's environment block (/proc/<pid>/environ): NAME=value entries, each ended
// by a NUL byte; an entry without "=" or with an empty name is passed over.
QProcessEnvironment parseEnvironmentBlock(const QByteArray& block);

} // namespace tarnwell
