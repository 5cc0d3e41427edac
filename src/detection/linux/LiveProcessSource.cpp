#include "detection/linux/LiveProcessSource.h"

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/ProcStat.h"

#include <QFile>
#include <QMap>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwell {

namespace {

// PF_KTHREAD in the stat flags marks a kernel thread.
constexpr quint64 kernelThreadFlag = 0x00200000;
// More than any environment or status file we look into; a larger one is cut here.
constexpr qsizetype maximumFileBytes = 256 * 1024;


// Reads a small /proc file of the process folder `folder` whole with plain system calls; /proc files
// report no size. Empty when it cannot be opened.
QByteArray readProcFile(int folder, const char* name, qsizetype limit = maximumFileBytes) {
    const FileDescriptor fd(::openat(folder, name, O_RDONLY | O_CLOEXEC));
    if (!fd.isOpen())
        return {};
    QByteArray contents;
    char buffer[4096];
    while (contents.size() < limit) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        contents.append(buffer, count);
    }
    return contents;
}

// Reads a /proc file that fits `buffer` (the stat line); the length read, 0 when it cannot be read or
// does not fit.
std::size_t readSmallProcFile(int folder, const char* name, char* buffer, std::size_t capacity) {
    const FileDescriptor fd(::openat(folder, name, O_RDONLY | O_CLOEXEC));
    if (!fd.isOpen())
        return 0;
    std::size_t total = 0;
    while (total < capacity) {
        const ssize_t count = ::read(fd.get(), buffer + total, capacity - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return 0;
        if (count == 0)
            return total;
        total += std::size_t(count);
    }
    return 0;
}

template <typename Number> bool parseNumber(QByteArrayView text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.isEmpty();
}

// The value in kB of one "Name:   123 kB" line of a status file, in bytes.
std::optional<quint64> statusKilobytes(QByteArrayView status, QByteArrayView name) {
    qsizetype at = 0;
    for (;;) {
        at = status.indexOf(name, at);
        if (at < 0)
            return std::nullopt;
        const qsizetype colon = at + name.size();
        if ((at == 0 || status.at(at - 1) == '\n') && colon < status.size() && status.at(colon) == ':')
            break;
        at = colon;
    }
    qsizetype begin = at + name.size() + 1;
    qsizetype end = status.indexOf('\n', begin);
    if (end < 0)
        end = status.size();
    QByteArrayView field = status.sliced(begin, end - begin).trimmed();
    if (field.endsWith(" kB"))
        field.chop(3);
    quint64 value = 0;
    if (!parseNumber(field.trimmed(), value))
        return std::nullopt;
    return value * 1024;
}

// Undoes systemd's unit-name escaping ("\x2d" for "-").
QString unescapeUnitName(const QString& text) {
    QByteArray out;
    const QByteArray bytes = text.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\\' && i + 3 < bytes.size() && bytes.at(i + 1) == 'x') {
            bool ok = false;
            const int code = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(static_cast<char>(code));
                i += 3;
                continue;
            }
        }
        out.append(bytes.at(i));
    }
    return QString::fromUtf8(out);
}

} // namespace

LiveProcessSource::LiveProcessSource(QString procRoot)
    : procRoot_(std::move(procRoot)), procRootBytes_(QFile::encodeName(procRoot_)),
      rootFolder_(::open(procRootBytes_.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    nanosPerTick_ = ticks > 0 ? 1'000'000'000ULL / static_cast<quint64>(ticks) : 10'000'000ULL;
    const long page = ::sysconf(_SC_PAGESIZE);
    pageSize_ = page > 0 ? static_cast<quint64>(page) : 4096;
}

LiveProcessSource::~LiveProcessSource() {
    if (rootFolder_ >= 0)
        ::close(rootFolder_);
}

int LiveProcessSource::openProcessFolder(qint32 pid) const {
    char name[16];
    const auto [end, error] = std::to_chars(name, name + sizeof name - 1, pid);
    if (error != std::errc())
        return -1;
    *end = '\0';
    return ::openat(rootFolder_, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

QList<qint32> LiveProcessSource::listAllPIDs() const {
    QList<qint32> pids;
    DIR* directory = ::opendir(procRootBytes_.constData());
    if (!directory)
        return pids;
    pids.reserve(512);
    while (const dirent* entry = ::readdir(directory)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        qint32 pid = 0;
        const char* end = name + std::strlen(name);
        const auto [stop, error] = std::from_chars(name, end, pid);
        if (error == std::errc() && stop == end && pid > 0)
            pids.append(pid);
    }
    ::closedir(directory);
    return pids;
}

std::optional<LiveProcessSource::Stat> LiveProcessSource::parseStat(QByteArrayView line) {
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    Stat stat;
    stat.name = line.sliced(open + 1, close - open - 1).toByteArray();

    // The fields after the name, from the state (field 3 of the line) on; we need them up to the
    // stack's start (field 28), and at least to the resident size (field 24).
    constexpr int wanted = 26;
    QByteArrayView fields[wanted];
    int count = 0;
    qsizetype at = close + 1;
    while (count < wanted) {
        while (at < line.size() && (line.at(at) == ' ' || line.at(at) == '\n'))
            ++at;
        if (at >= line.size())
            break;
        qsizetype end = at;
        while (end < line.size() && line.at(end) != ' ' && line.at(end) != '\n')
            ++end;
        fields[count++] = line.sliced(at, end - at);
        at = end;
    }
    if (count < 22 || fields[0].size() != 1)
        return std::nullopt;
    stat.state = fields[0].at(0);
    // The resident size is signed in the kernel's format; a negative value never occurs in practice.
    qint64 pages = 0;
    if (!parseNumber(fields[1], stat.parentPID) || !parseNumber(fields[6], stat.flags) ||
        !parseNumber(fields[11], stat.userTicks) || !parseNumber(fields[12], stat.systemTicks) ||
        !parseNumber(fields[21], pages))
        return std::nullopt;
    stat.residentPages = pages > 0 ? static_cast<quint64>(pages) : 0;
    const auto optionalField = [&](int index) -> std::optional<quint64> {
        quint64 value = 0;
        if (index < count && parseNumber(fields[index], value))
            return value;
        return std::nullopt;
    };
    stat.startTime = optionalField(statStartTimeIndex);
    stat.codeStart = optionalField(23);
    stat.codeEnd = optionalField(24);
    stat.stackStart = optionalField(25);
    return stat;
}

QString LiveProcessSource::executablePathFromLink(const QByteArray& link) {
    static const QByteArray deleted(" (deleted)");
    QByteArray path = link;
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return QString::fromUtf8(path);
}

std::optional<quint64> LiveProcessSource::footprintFromStatus(QByteArrayView status) {
    const std::optional<quint64> anonymous = statusKilobytes(status, "RssAnon");
    if (!anonymous)
        return std::nullopt;
    return *anonymous + statusKilobytes(status, "RssShmem").value_or(0) +
           statusKilobytes(status, "VmSwap").value_or(0);
}

std::optional<ProcessReading> LiveProcessSource::readProcess(qint32 pid) const {
    // Every file below is read from this one folder: should the process end and its pid be given to a
    // new process meanwhile, the reads fail rather than mix the two.
    const FileDescriptor folder(openProcessFolder(pid));
    if (!folder.isOpen())
        return std::nullopt;
    // A stat line is a few hundred bytes; the buffer holds the longest the kernel can write (52 fields of
    // at most 20 digits and the command name).
    char line[2048];
    const std::size_t length = readSmallProcFile(folder.get(), "stat", line, sizeof line);
    const std::optional<Stat> stat = parseStat(QByteArrayView(line, qsizetype(length)));
    if (!stat || stat->state == 'Z' || stat->state == 'X' || (stat->flags & kernelThreadFlag))
        return std::nullopt;

    const quint64 cpuTicks = stat->userTicks + stat->systemTicks;
    ProcessReading reading;
    reading.task = ProcessTaskInfo{stat->residentPages * pageSize_, cpuTicks * nanosPerTick_, stat->startTime,
                                   stat->parentPID, stat->name};

    const QMutexLocker locker(&knownMutex_);
    // A process without a start time cannot be told from a later one with its pid: it is read whole.
    Known unremembered;
    Known* known = &unremembered;
    if (stat->startTime) {
        known = &known_[pid];
        if (known->startTime != *stat->startTime) {
            *known = Known{};
            known->startTime = *stat->startTime;
        }
    }

    const bool sameProgram = known->hasProgram && known->name == stat->name && known->codeStart == stat->codeStart &&
                             known->codeEnd == stat->codeEnd && known->stackStart == stat->stackStart;
    if (!sameProgram) {
        char link[4096];
        const ssize_t size = ::readlinkat(folder.get(), "exe", link, sizeof link);
        known->executablePath =
            size > 0 && std::size_t(size) < sizeof link ? executablePathFromLink(QByteArray(link, size)) : QString();
        known->hasProgram = true;
        known->name = stat->name;
        known->codeStart = stat->codeStart;
        known->codeEnd = stat->codeEnd;
        known->stackStart = stat->stackStart;
    }
    if (!known->hasFootprint || known->cpuTicks != cpuTicks || known->residentPages != stat->residentPages) {
        known->footprint = footprintFromStatus(readProcFile(folder.get(), "status"));
        known->hasFootprint = true;
        known->cpuTicks = cpuTicks;
        known->residentPages = stat->residentPages;
    }
    reading.executablePath = known->executablePath;
    reading.physicalFootprint = known->footprint;
    return reading;
}

QString LiveProcessSource::unitPathFromCgroup(const QByteArray& cgroup) {
    QString named;
    for (const QByteArray& line : cgroup.split('\n')) {
        if (line.startsWith("0::"))
            return QString::fromUtf8(line.mid(3));
        const qsizetype at = line.indexOf(":name=systemd:");
        if (at >= 0)
            named = QString::fromUtf8(line.mid(at + 14));
    }
    return named;
}

std::optional<QString> LiveProcessSource::applicationIDFromUnitPath(const QString& unitPath) {
    const QStringList parts = unitPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        if (!part->startsWith(QLatin1String("app-")))
            continue;
        QString name = part->mid(4);
        if (name.endsWith(QLatin1String(".scope"))) {
            // app[-<launcher>]-<id>-<random>.scope
            name.chop(6);
            const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
            if (dash <= 0)
                continue;
            name.truncate(dash);
        } else if (name.endsWith(QLatin1String(".service"))) {
            // app[-<launcher>]-<id>[@<random>].service
            name.chop(8);
            const qsizetype at = name.indexOf(QLatin1Char('@'));
            if (at >= 0)
                name.truncate(at);
        } else {
            continue;
        }
        // A "-" inside the id is escaped, so the last unescaped dash ends the launcher's name.
        const QString id = unescapeUnitName(name.mid(name.lastIndexOf(QLatin1Char('-')) + 1));
        if (!id.isEmpty())
            return id;
    }
    return std::nullopt;
}

std::optional<QString> LiveProcessSource::applicationIDFromEnvironment(const QByteArray& environ,
                                                                       qint32 pid) {
    QByteArray desktopFile;
    bool forThisProcess = false;
    for (const QByteArray& entry : environ.split('\0')) {
        if (entry.startsWith("GIO_LAUNCHED_DESKTOP_FILE="))
            desktopFile = entry.mid(26);
        else if (entry.startsWith("GIO_LAUNCHED_DESKTOP_FILE_PID="))
            forThisProcess = entry.mid(30) == QByteArray::number(pid);
    }
    if (!forThisProcess || desktopFile.isEmpty())
        return std::nullopt;
    QString id = QString::fromUtf8(desktopFile.mid(desktopFile.lastIndexOf('/') + 1));
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

LiveProcessSource::Identity LiveProcessSource::readIdentity(qint32 pid) const {
    Identity identity;
    const FileDescriptor folder(openProcessFolder(pid));
    if (!folder.isOpen())
        return identity;
    identity.unitPath = unitPathFromCgroup(readProcFile(folder.get(), "cgroup", 8192));
    identity.unitApplicationID = applicationIDFromUnitPath(identity.unitPath);
    if (!identity.unitApplicationID)
        identity.launchedApplicationID = applicationIDFromEnvironment(readProcFile(folder.get(), "environ"), pid);
    return identity;
}

QHash<qint32, QString> LiveProcessSource::bundleIDsByPID(const QHash<qint32, ProcessTaskInfo>& processes) const {
    // Only processes not seen before are read; the ones gone since the last scan are forgotten. One
    // without a start time cannot be told from a later process with its pid, so it is read every time.
    QHash<qint32, Identity> identities;
    identities.reserve(processes.size());
    {
        const QMutexLocker locker(&knownMutex_);
        QHash<qint32, Known> remembered;
        remembered.reserve(processes.size());
        for (auto process = processes.cbegin(); process != processes.cend(); ++process) {
            if (!process->startTime) {
                identities.insert(process.key(), readIdentity(process.key()));
                continue;
            }
            Known known;
            if (const auto found = known_.find(process.key());
                found != known_.end() && found->startTime == *process->startTime)
                known = std::move(*found);
            known.startTime = *process->startTime;
            if (!known.identity)
                known.identity = readIdentity(process.key());
            identities.insert(process.key(), *known.identity);
            remembered.insert(process.key(), std::move(known));
        }
        known_ = std::move(remembered);
    }

    const auto unitOf = [&](qint32 pid) {
        const auto identity = identities.constFind(pid);
        return identity == identities.cend() ? QString() : identity->unitPath;
    };
    // The processes of application units, ordered by pid.
    QMap<qint32, const ProcessTaskInfo*> members;
    QHash<qint32, QString> ids;
    for (auto identity = identities.cbegin(); identity != identities.cend(); ++identity) {
        if (identity->unitApplicationID)
            members.insert(identity.key(), &processes.find(identity.key()).value());
        else if (identity->launchedApplicationID)
            ids.insert(identity.key(), *identity->launchedApplicationID);
    }

    // Only the process at the top of an application's unit is the application; the programs it starts
    // (a shell in a terminal, a server started from it) share the unit. A sandbox wrapper at the top
    // (Flatpak's bwrap) stands for the application it runs: its first child in the unit takes its place.
    for (auto member = members.cbegin(); member != members.cend(); ++member) {
        const QString unit = unitOf(member.key());
        if (unitOf((*member)->parentPID) == unit)
            continue;
        qint32 application = member.key();
        while (members.value(application) && members.value(application)->commandName == "bwrap") {
            const auto child = std::find_if(members.cbegin(), members.cend(), [&](const ProcessTaskInfo* candidate) {
                return candidate->parentPID == application;
            });
            if (child == members.cend() || unitOf(child.key()) != unit)
                break;
            application = child.key();
        }
        ids.insert(application, *identities.value(member.key()).unitApplicationID);
    }
    return ids;
}

} // namespace tarnwell
