#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <QList>

#include <optional>

#include <sys/types.h>

namespace tarnwell {

// What the Ollama adapter needs to know about this machine to find the models folder of the Ollama
// server that runs. Linux installs Ollama as a system service that runs as a user of its own, so the
// folder is often another user's: that user's home's .ollama/models, or the OLLAMA_MODELS the service
// was started with. The server is the process that listens where Ollama's address points. Every answer
// may be "don't know"; nothing here fails outward. Called from the scan's worker threads.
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

    // A socket listening for TCP connections.
    struct Listener {
        // Who made the socket.
        uid_t owner = 0;
        // The process holding it; nothing when no process that may be looked at holds it (another user's
        // open files are normally closed to us).
        std::optional<qint32> pid;

        friend bool operator==(const Listener&, const Listener&) = default;
    };

    virtual ~OllamaServerFacts() = default;

    // The user this program runs as.
    virtual uid_t currentUser() const = 0;
    // The user a process runs as; nothing when the process is gone.
    virtual std::optional<uid_t> processOwner(qint32 pid) const = 0;
    // A process's environment; nothing when it cannot be read, as is normal for another user's process.
    virtual std::optional<QProcessEnvironment> processEnvironment(qint32 pid) const = 0;
    // The words a process was started with, its program's first; nothing when the process is gone.
    virtual std::optional<QList<QByteArray>> processArguments(qint32 pid) const = 0;
    // What accepts a connection to `host` (a loopback address or "localhost"), port `port`; nothing when
    // nothing listens there, the host is not a loopback one, or the sockets cannot be looked at.
    virtual std::optional<Listener> loopbackListener(const QString& host, quint16 port) const = 0;
    // A user's name and home folder; nothing for an unknown user.
    virtual std::optional<Account> account(uid_t uid) const = 0;
    // The variables Ollama's system service unit sets for its server (its Environment=, less what its
    // UnsetEnvironment= takes away); nothing when there is no such unit or neither the service manager
    // nor the unit's files can tell.
    virtual std::optional<QProcessEnvironment> serviceEnvironment() const = 0;
    // Whether a folder is there and can be listed.
    virtual Folder folder(const QString& path) const = 0;
};

// The variables of `systemctl show -p Environment -p UnsetEnvironment` output: a line "Environment="
// followed by assignments separated by spaces, each written bare or in double quotes with backslash
// escapes (as systemctl quotes values holding spaces), and at most one line "UnsetEnvironment=" of names
// and assignments written the same way, which take away a name whatever its value, or an assignment of
// that very value, as the service manager does when it starts the server. Nothing for output of any
// other form.
std::optional<QProcessEnvironment> parseUnitEnvironment(const QByteArray& output);

// The variables a service's unit files set with Environment= in their [Service] sections, read as
// systemd reads them: the files in the order given (the unit's own file, then its drop-ins), a later
// assignment of a name replacing an earlier one and an empty Environment= dropping every earlier one;
// lines continued with a backslash, comments; each value split into words with quotes and C escapes
// undone. A word that is not a valid assignment is passed over, as is the rest of a line whose quoting
// is broken; a name whose value holds a specifier other than "%%" (which systemd would fill in) is
// unknown and left out. UnsetEnvironment= names (or name=value assignments) are taken away last, after
// every file, whichever file or line holds them, and an empty UnsetEnvironment= forgets the ones before
// it; one whose name or value holds a specifier leaves what it may take away unknown, so left out.
QProcessEnvironment parseUnitFiles(const QList<QByteArray>& files);

// The variables of a process's environment block (/proc/<pid>/environ): NAME=value entries, each ended
// by a NUL byte; an entry without "=" or with an empty name is passed over.
QProcessEnvironment parseEnvironmentBlock(const QByteArray& block);

} // namespace tarnwell
