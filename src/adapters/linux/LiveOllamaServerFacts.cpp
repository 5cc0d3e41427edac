#include "adapters/linux/LiveOllamaServerFacts.h"

#include "adapters/FolderListing.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/linux/FileDescriptor.h"
#include "platform/linux/RegularFileRead.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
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
// Only the first words of a command line are looked at.
constexpr qint64 maxArgumentBytes = 64 * 1024;
// The kernel lists the listening sockets first, so a table cut here still holds them on any machine
// but one with tens of thousands of listeners.
constexpr qint64 maxSocketTableBytes = 8 * 1024 * 1024;
// A unit file and its drop-ins are a few hundred bytes each.
constexpr qint64 maxUnitFileBytes = 256 * 1024;
constexpr int maxDropIns = 256;
const QLatin1String unitName("ollama.service");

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

// The file `name` of the process `pid` in the table at `procRoot`; nothing for a pid that names no process.
std::optional<ProcFile> readProcessFile(const QString& procRoot, qint32 pid, QLatin1String name, qint64 cap) {
    if (pid <= 0)
        return std::nullopt;
    return readProcFile(procRoot + QLatin1Char('/') + QString::number(pid) + QLatin1Char('/') + name, cap);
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

LiveOllamaServerFacts::Options LiveOllamaServerFacts::under(const QString& root) {
    const QString base = root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
    Options options;
    options.procRoot = base + QStringLiteral("/proc");
    for (QString& folder : options.unitFolders)
        folder.prepend(base);
    options.asksServiceManager = false;
    return options;
}

LiveOllamaServerFacts::LiveOllamaServerFacts(const Clock& clock) : LiveOllamaServerFacts(clock, Options()) {}

LiveOllamaServerFacts::LiveOllamaServerFacts(const Clock& clock, Options options)
    : clock_(clock), options_(std::move(options)) {}

uid_t LiveOllamaServerFacts::currentUser() const {
    return ::geteuid();
}

std::optional<uid_t> LiveOllamaServerFacts::processOwner(qint32 pid) const {
    const std::optional<ProcFile> status =
        readProcessFile(options_.procRoot, pid, QLatin1String("status"), maxStatusBytes);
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
    std::optional<ProcFile> block =
        readProcessFile(options_.procRoot, pid, QLatin1String("environ"), maxEnvironmentBytes);
    if (!block)
        return std::nullopt;
    // A block cut short ends in a piece of an entry, which must not pass for a whole value.
    if (block->truncated)
        block->bytes.truncate(block->bytes.lastIndexOf('\0') + 1);
    return parseEnvironmentBlock(block->bytes);
}

std::optional<QList<QByteArray>> LiveOllamaServerFacts::processArguments(qint32 pid) const {
    const std::optional<ProcFile> line =
        readProcessFile(options_.procRoot, pid, QLatin1String("cmdline"), maxArgumentBytes);
    if (!line)
        return std::nullopt;
    QList<QByteArray> words = line->bytes.split('\0');
    // Each word ends in a NUL byte; a line cut short ends in a piece of one.
    if (!words.isEmpty() && (line->truncated || words.last().isEmpty()))
        words.removeLast();
    return words;
}

std::optional<OllamaServerFacts::Listener> LiveOllamaServerFacts::loopbackListener(const QString& host,
                                                                                   quint16 port) const {
    QList<ListeningSocket> sockets;
    for (const auto& [table, ipv6] : {std::pair{"/net/tcp", false}, std::pair{"/net/tcp6", true}}) {
        if (const std::optional<ProcFile> read =
                readProcFile(options_.procRoot + QLatin1String(table), maxSocketTableBytes))
            sockets += parseListeningSockets(read->bytes, ipv6);
    }
    const std::optional<ListeningSocket> socket = loopbackListenerAmong(sockets, host, port);
    if (!socket)
        return std::nullopt;
    return Listener{socket->owner, processHolding(socket->inode, socket->owner)};
}

namespace {

// "socket:[<inode>]", the target of a descriptor's link in /proc/<pid>/fd.
QByteArray socketLink(quint64 inode) {
    return "socket:[" + QByteArray::number(inode) + ']';
}

std::optional<qint32> pidOf(const char* name) {
    bool ok = false;
    const int pid = QByteArrayView(name).toInt(&ok);
    return ok && pid > 0 ? std::optional<qint32>(pid) : std::nullopt;
}

} // namespace

bool LiveOllamaServerFacts::holdsSocket(qint32 pid, quint64 inode) const {
    const QByteArray folder =
        paths::nativeBytes(options_.procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/fd"));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    DIR* entries = ::fdopendir(fd);
    if (!entries) {
        ::close(fd);
        return false;
    }
    const QByteArray wanted = socketLink(inode);
    bool found = false;
    while (const dirent* entry = ::readdir(entries)) {
        char link[64];
        const ssize_t size = ::readlinkat(::dirfd(entries), entry->d_name, link, sizeof link);
        if (size > 0 && QByteArrayView(link, size) == wanted) {
            found = true;
            break;
        }
    }
    ::closedir(entries);
    return found;
}

std::optional<qint32> LiveOllamaServerFacts::processHolding(quint64 inode, uid_t owner) const {
    const QMutexLocker lock(&holderMutex_);
    if (lastHolder_ && lastHolder_->first == inode && holdsSocket(lastHolder_->second, inode))
        return lastHolder_->second;
    lastHolder_.reset();
    // Only the processes of the socket's owner: their open files are the ones that can hold it (and the
    // only ones another user may look at).
    const FileDescriptor root(
        ::open(paths::nativeBytes(options_.procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!root.isOpen())
        return std::nullopt;
    const int listed = ::dup(root.get());
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return std::nullopt;
    }
    std::optional<qint32> found;
    while (const dirent* entry = ::readdir(entries)) {
        const std::optional<qint32> pid = pidOf(entry->d_name);
        struct stat status {};
        if (!pid || ::fstatat(root.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != owner)
            continue;
        if (holdsSocket(*pid, inode)) {
            found = pid;
            break;
        }
    }
    ::closedir(entries);
    if (found)
        lastHolder_ = std::pair{inode, *found};
    return found;
}

namespace {

// The address of a table's hexadecimal field: four bytes for tcp, sixteen for tcp6, each group of four
// written as the number the kernel holds in this machine's byte order.
std::optional<std::array<quint8, 16>> tableAddress(QByteArrayView hex, bool ipv6) {
    if (hex.size() != (ipv6 ? 32 : 8))
        return std::nullopt;
    std::array<quint8, 16> address{};
    quint8* into = address.data();
    if (!ipv6) {
        address[10] = 0xFF;
        address[11] = 0xFF;
        into += 12;
    }
    for (qsizetype group = 0; group < hex.size(); group += 8) {
        bool ok = false;
        const quint32 word = quint32(hex.sliced(group, 8).toULong(&ok, 16));
        if (!ok)
            return std::nullopt;
        std::memcpy(into + group / 2, &word, sizeof word);
    }
    return address;
}

std::array<quint8, 16> mappedIPv4(const quint8 (&bytes)[4]) {
    std::array<quint8, 16> address{};
    address[10] = 0xFF;
    address[11] = 0xFF;
    std::copy(std::begin(bytes), std::end(bytes), address.begin() + 12);
    return address;
}

bool isMappedIPv4(const std::array<quint8, 16>& address) {
    return std::all_of(address.begin(), address.begin() + 10, [](quint8 byte) { return byte == 0; }) &&
           address[10] == 0xFF && address[11] == 0xFF;
}

// The addresses a connection to `host` goes to, when they are loopback ones.
QList<std::array<quint8, 16>> loopbackAddresses(const QString& host) {
    quint8 v4[4];
    std::array<quint8, 16> v6{};
    const QByteArray text = host.toLatin1();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        const quint8 loopback[4] = {127, 0, 0, 1};
        v6[15] = 1;
        return {mappedIPv4(loopback), v6};
    }
    if (::inet_pton(AF_INET, text.constData(), v4) == 1)
        return v4[0] == 127 ? QList{mappedIPv4(v4)} : QList<std::array<quint8, 16>>{};
    if (::inet_pton(AF_INET6, text.constData(), v6.data()) == 1) {
        std::array<quint8, 16> one{};
        one[15] = 1;
        if (v6 == one || (isMappedIPv4(v6) && v6[12] == 127))
            return {v6};
    }
    return {};
}

} // namespace

QList<LiveOllamaServerFacts::ListeningSocket> LiveOllamaServerFacts::parseListeningSockets(QByteArrayView table,
                                                                                          bool ipv6) {
    QList<ListeningSocket> sockets;
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...",
    // the local address as ADDRESS:PORT in hexadecimal; state 0A is LISTEN.
    for (const QByteArray& line : QByteArray::fromRawData(table.data(), table.size()).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10 || fields.at(3) != "0A")
            continue;
        const QByteArray& local = fields.at(1);
        const qsizetype colon = local.indexOf(':');
        if (colon < 0)
            continue;
        const std::optional<std::array<quint8, 16>> address = tableAddress(QByteArrayView(local).first(colon), ipv6);
        bool portOk = false;
        bool ownerOk = false;
        bool inodeOk = false;
        const uint port = local.mid(colon + 1).toUInt(&portOk, 16);
        const qulonglong owner = fields.at(7).toULongLong(&ownerOk);
        const qulonglong inode = fields.at(9).toULongLong(&inodeOk);
        if (!address || !portOk || port > 0xFFFF || !ownerOk || owner > qulonglong(uid_t(-1)) || !inodeOk ||
            inode == 0)
            continue;
        sockets.append({*address, ipv6, quint16(port), uid_t(owner), quint64(inode)});
    }
    return sockets;
}

std::optional<LiveOllamaServerFacts::ListeningSocket>
LiveOllamaServerFacts::loopbackListenerAmong(const QList<ListeningSocket>& sockets, const QString& host,
                                             quint16 port) {
    const QList<std::array<quint8, 16>> targets = loopbackAddresses(host);
    const std::array<quint8, 16> anyIPv6{};
    std::array<quint8, 16> anyIPv4{};
    anyIPv4[10] = 0xFF;
    anyIPv4[11] = 0xFF;
    // 3: bound to the very address; 2: to every IPv4 address; 1: to every address.
    const auto rank = [&](const ListeningSocket& socket) {
        int best = 0;
        for (const std::array<quint8, 16>& target : targets) {
            if (socket.address == target)
                best = std::max(best, 3);
            else if (!socket.ipv6 && socket.address == anyIPv4 && isMappedIPv4(target))
                best = std::max(best, 2);
            else if (socket.ipv6 && socket.address == anyIPv6)
                best = std::max(best, 1);
        }
        return best;
    };
    std::optional<ListeningSocket> chosen;
    int chosenRank = 0;
    for (const ListeningSocket& socket : sockets) {
        if (socket.port != port)
            continue;
        const int socketRank = rank(socket);
        if (socketRank > chosenRank) {
            chosen = socket;
            chosenRank = socketRank;
        }
    }
    return chosen;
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
    const QString program = options_.asksServiceManager ? systemctlProgram(options_.systemctl) : QString();
    if (!program.isEmpty()) {
        const std::optional<QByteArray> output =
            runBoundedCommand(program,
                              {QStringLiteral("show"), QStringLiteral("--no-pager"),
                               QStringLiteral("--property=Environment"),
                               QStringLiteral("--property=UnsetEnvironment"), unitName},
                              options_.commandDeadline, options_.outputCap);
        if (std::optional<QProcessEnvironment> answer = output ? parseUnitEnvironment(*output) : std::nullopt)
            return answer;
    }
    // No service manager to ask (no systemd as process 1: a container, WSL): what its files say.
    return readUnitFiles();
}

std::optional<QProcessEnvironment> LiveOllamaServerFacts::readUnitFiles() const {
    // The unit's own file is the first folder's that has one. The folders are the system's own, written
    // by its administrator, so links are followed as systemd follows them; a unit linked to /dev/null or
    // left empty is masked, and one that cannot be read tells nothing.
    QList<QByteArray> files;
    for (const QString& folder : options_.unitFolders) {
        const QString path = folder + QLatin1Char('/') + unitName;
        struct stat status {};
        if (::lstat(paths::nativeBytes(path).constData(), &status) != 0)
            continue;
        const RegularFileRead read = readRegularFile(path, maxUnitFileBytes, LinkPolicy::follow);
        if (!read.isRead() || read.bytes.isEmpty())
            return std::nullopt;
        files.append(read.bytes);
        break;
    }
    if (files.isEmpty())
        return std::nullopt;
    // Its drop-ins, in the order of their names: those of its own "ollama.service.d" folders, then those
    // of the "service.d" folders, which apply to every service. Of two with one name the first folder's
    // counts, the unit's own before any for every service, and one that is not a file (a link to
    // /dev/null) masks the name.
    QStringList dropInFolders;
    for (const QString& name : {QString(unitName) + QStringLiteral(".d"), QStringLiteral("service.d")}) {
        for (const QString& folder : options_.unitFolders)
            dropInFolders.append(folder + QLatin1Char('/') + name);
    }
    std::map<QByteArray, QString> dropIns;
    for (const QString& dropInFolder : std::as_const(dropInFolders)) {
        std::optional<folders::WalkFolder> opened = folders::WalkFolder::openRoot(dropInFolder);
        const std::shared_ptr<const folders::Listing> entries = opened ? opened->entries(nullptr, folders::EntrySelection::all) : nullptr;
        if (!entries)
            continue;
        for (const folders::Listing::Entry entry : *entries) {
            if (entry.isHidden() || !entry.name.endsWith(".conf") || int(dropIns.size()) >= maxDropIns)
                continue;
            dropIns.emplace(entry.name.toByteArray(),
                            dropInFolder + QLatin1Char('/') + paths::fromNativeBytes(entry.name.toByteArray()));
        }
    }
    for (const auto& [name, path] : dropIns) {
        const RegularFileRead read = readRegularFile(path, maxUnitFileBytes, LinkPolicy::follow);
        if (read.isRead())
            files.append(read.bytes);
    }
    return parseUnitFiles(files);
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
