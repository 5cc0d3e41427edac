#include "adapters/linux/LiveOllamaServerFacts.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/linux/FileDescriptor.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwell {

namespace {

// A process's environment may be as large as the argument space (a few MiB at most).
constexpr qint64 maxEnvironmentBytes = 4 * 1024 * 1024;
constexpr qint64 maxStatusBytes = 64 * 1024;

struct ProcFile {
    QByteArray bytes;
    // More was there than was read.
    bool truncated = false;
};

// A file of /proc, read up to `cap` bytes; nothing when it cannot be opened or read (another user's
// process, a process that is gone).
std::optional<ProcFile> readProcFile(const QString& path, qint64 cap) {
    const FileDescriptor file(
        ::open(paths::nativeBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    ProcFile result;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            return result;
        const qint64 room = cap - result.bytes.size();
        if (got > room) {
            result.bytes.append(buffer, qsizetype(room));
            result.truncated = true;
            return result;
        }
        result.bytes.append(buffer, qsizetype(got));
    }
}

std::optional<uid_t> ownerOf(const QString& path) {
    struct stat status {};
    if (::stat(paths::nativeBytes(path).constData(), &status) != 0)
        return std::nullopt;
    return status.st_uid;
}

QString systemctlProgram(const QString& configured) {
    if (!configured.isEmpty())
        return configured;
    // The system's own, never one found through PATH.
    for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        if (::access(candidate, X_OK) == 0)
            return QString::fromLatin1(candidate);
    }
    return {};
}

} // namespace

QStringList LiveOllamaServerFacts::defaultUnitFolders() {
    return {QStringLiteral("/etc/systemd/system"), QStringLiteral("/run/systemd/system"),
            QStringLiteral("/usr/local/lib/systemd/system"), QStringLiteral("/usr/lib/systemd/system"),
            QStringLiteral("/lib/systemd/system")};
}

LiveOllamaServerFacts::LiveOllamaServerFacts(const Clock& clock) : LiveOllamaServerFacts(clock, Options()) {}

LiveOllamaServerFacts::LiveOllamaServerFacts(const Clock& clock, Options options)
    : clock_(clock), options_(std::move(options)) {}

uid_t LiveOllamaServerFacts::currentUser() const {
    return ::geteuid();
}

std::optional<uid_t> LiveOllamaServerFacts::processOwner(qint32 pid) const {
    if (pid <= 0)
        return std::nullopt;
    const std::optional<ProcFile> status =
        readProcFile(options_.procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/status"),
                     maxStatusBytes);
    if (!status)
        return std::nullopt;
    // "Uid:" then the real, effective, saved and file-system ids; files are made as the effective one.
    for (const QByteArray& line : status->bytes.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        if (fields.size() < 2)
            return std::nullopt;
        bool ok = false;
        const qulonglong uid = fields.at(1).toULongLong(&ok);
        if (!ok || uid > qulonglong(uid_t(-1)))
            return std::nullopt;
        return uid_t(uid);
    }
    return std::nullopt;
}

std::optional<QProcessEnvironment> LiveOllamaServerFacts::processEnvironment(qint32 pid) const {
    if (pid <= 0)
        return std::nullopt;
    std::optional<ProcFile> block =
        readProcFile(options_.procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/environ"),
                     maxEnvironmentBytes);
    if (!block)
        return std::nullopt;
    // A block cut short ends in a piece of an entry, which must not pass for a whole value.
    if (block->truncated)
        block->bytes.truncate(block->bytes.lastIndexOf('\0') + 1);
    return parseEnvironmentBlock(block->bytes);
}

std::optional<OllamaServerFacts::Account> LiveOllamaServerFacts::account(uid_t uid) const {
    const QMutexLocker lock(&accountsMutex_);
    const std::chrono::nanoseconds now = clock_.monotonic();
    if (const auto kept = accounts_.constFind(uid);
        kept != accounts_.constEnd() && now - kept->at < options_.serviceLifetime)
        return kept->account;
    std::optional<Account> found;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name)
        found = Account{QString::fromLocal8Bit(result->pw_name),
                        result->pw_dir ? paths::fromNativeBytes(result->pw_dir) : QString()};
    accounts_.insert(uid, AccountAnswer{found, now});
    return found;
}

OllamaServerFacts::Folder LiveOllamaServerFacts::folder(const QString& path) const {
    Folder result;
    if (path.isEmpty())
        return result;
    const QByteArray encoded = paths::nativeBytes(path);
    struct stat status {};
    if (::stat(encoded.constData(), &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            return result;
        result.owner = status.st_uid;
        result.access = ::faccessat(AT_FDCWD, encoded.constData(), R_OK | X_OK, AT_EACCESS) == 0
                            ? FolderAccess::readable
                            : FolderAccess::unreadable;
        return result;
    }
    if (errno != EACCES)
        return result;
    // A folder on the way may not be entered (a service's home of mode 0750): the store is there or not,
    // but cannot be read either way. Its owner is the owner of the nearest folder that can be looked at.
    result.access = FolderAccess::unreadable;
    QString above = paths::standardized(path);
    while (above != QLatin1String("/") && !above.isEmpty()) {
        above = QFileInfo(above).path();
        if ((result.owner = ownerOf(above)))
            break;
    }
    return result;
}

std::optional<QProcessEnvironment> LiveOllamaServerFacts::serviceEnvironment() const {
    const QMutexLocker lock(&serviceMutex_);
    const std::chrono::nanoseconds now = clock_.monotonic();
    if (service_ && now - service_->at < options_.serviceLifetime)
        return service_->environment;
    service_ = ServiceAnswer{askService(), now};
    return service_->environment;
}

std::optional<QProcessEnvironment> LiveOllamaServerFacts::askService() const {
    // Most machines have no such service: then nothing is run at all.
    const bool installed =
        std::any_of(options_.unitFolders.begin(), options_.unitFolders.end(), [](const QString& folder) {
            return QFileInfo::exists(folder + QStringLiteral("/ollama.service"));
        });
    if (!installed)
        return std::nullopt;
    const QString program = systemctlProgram(options_.systemctl);
    if (program.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> output =
        runBoundedCommand(program,
                          {QStringLiteral("show"), QStringLiteral("--no-pager"),
                           QStringLiteral("--property=Environment"), QStringLiteral("ollama.service")},
                          options_.commandDeadline, options_.outputCap);
    return output ? parseUnitEnvironment(*output) : std::nullopt;
}

std::optional<QByteArray> LiveOllamaServerFacts::runBoundedCommand(const QString& program,
                                                                   const QStringList& arguments,
                                                                   std::chrono::milliseconds deadline,
                                                                   qint64 cap) {
    QDeadlineTimer timer(deadline);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    const FileDescriptor reading(pipe[0]);

    QList<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.append(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // A known, small environment: no pager, no colours, untranslated output.
    char locale[] = "LC_ALL=C";
    char colours[] = "SYSTEMD_COLORS=0";
    char pager[] = "SYSTEMD_PAGER=";
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* envp[] = {locale, colours, pager, path, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so a kill reaches whatever it started; the signal state of a plain program,
    // not the blocked signals of this thread.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv.front(), &actions, &attributes, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe[1]);
    if (spawned != 0)
        return std::nullopt;

    const auto stop = [child] {
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::optional<QByteArray>();
    };

    QByteArray output;
    for (;;) {
        const qint64 remaining = timer.remainingTime();
        if (remaining <= 0)
            return stop();
        pollfd ready{reading.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(std::min<qint64>(remaining, 1000)));
        if (polled < 0 && errno != EINTR)
            return stop();
        if (polled <= 0)
            continue;
        char buffer[16384];
        const ssize_t got = ::read(reading.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return stop();
        }
        if (got == 0)
            break;
        if (output.size() + got > cap)
            return stop();
        output.append(buffer, qsizetype(got));
    }

    // The output is complete; the program has the rest of the deadline to end.
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR)
            return std::nullopt;
        if (timer.hasExpired())
            return stop();
        ::usleep(1000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

} // namespace tarnwell
