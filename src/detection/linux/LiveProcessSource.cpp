#include "detection/linux/LiveProcessSource.h"

#include "platform/linux/ProcStat.h"

#include <QFile>
#include <QMap>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwell {

namespace {

// PF_KTHREAD in the stat flags marks a kernel thread.
constexpr quint64 kernelThreadFlag = 0x00200000;
// More than any environment or status file we look into; a larger one is cut here.
constexpr qsizetype maximumFileBytes = 256 * 1024;

// Reads a small /proc file whole with plain system calls; /proc files report no size, and the scanner
// reads several per process on every scan, so this stays cheap. Empty when it cannot be opened.
QByteArray readProcFile(const QByteArray& path, qsizetype limit = maximumFileBytes) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray contents;
    char buffer[4096];
    while (contents.size() < limit) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        contents.append(buffer, count);
    }
    ::close(fd);
    return contents;
}

bool parseUnsigned(const QByteArray& text, quint64& value) {
    bool ok = false;
    value = text.toULongLong(&ok);
    return ok;
}

// The value in kB of one "Name:   123 kB" line of a status file, in bytes.
std::optional<quint64> statusKilobytes(const QByteArray& status, const QByteArray& name) {
    const QByteArray key = '\n' + name + ':';
    qsizetype at = status.startsWith(name + ':') ? 0 : status.indexOf(key);
    if (at < 0)
        return std::nullopt;
    at = status.indexOf(':', at) + 1;
    qsizetype end = status.indexOf('\n', at);
    if (end < 0)
        end = status.size();
    QByteArray field = status.mid(at, end - at).trimmed();
    if (field.endsWith(" kB"))
        field.chop(3);
    quint64 value = 0;
    if (!parseUnsigned(field.trimmed(), value))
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
    : procRoot_(std::move(procRoot)), procRootBytes_(QFile::encodeName(procRoot_)) {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    nanosPerTick_ = ticks > 0 ? 1'000'000'000ULL / static_cast<quint64>(ticks) : 10'000'000ULL;
    const long page = ::sysconf(_SC_PAGESIZE);
    pageSize_ = page > 0 ? static_cast<quint64>(page) : 4096;
}

QByteArray LiveProcessSource::pidPath(qint32 pid, const char* entry) const {
    return procRootBytes_ + '/' + QByteArray::number(pid) + '/' + entry;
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
        char* end = nullptr;
        const long pid = std::strtol(name, &end, 10);
        if (end && *end == '\0' && pid > 0 && pid <= std::numeric_limits<qint32>::max())
            pids.append(static_cast<qint32>(pid));
    }
    ::closedir(directory);
    return pids;
}

std::optional<LiveProcessSource::Stat> LiveProcessSource::parseStat(const QByteArray& line) {
    const qsizetype close = line.lastIndexOf(')');
    const QList<QByteArray> fields = statFieldsAfterName(line);
    // Fields after the name, from the state (field 3 of the line) to the resident size (field 24).
    if (fields.size() < 22 || fields.at(0).size() != 1)
        return std::nullopt;
    Stat stat;
    const qsizetype open = line.indexOf('(');
    if (open >= 0 && open < close)
        stat.name = line.mid(open + 1, close - open - 1);
    stat.state = fields.at(0).at(0);
    bool ok = false;
    stat.parentPID = fields.at(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    if (!parseUnsigned(fields.at(6), stat.flags) || !parseUnsigned(fields.at(11), stat.userTicks) ||
        !parseUnsigned(fields.at(12), stat.systemTicks))
        return std::nullopt;
    // The resident size is signed in the kernel's format; a negative value never occurs in practice.
    const qint64 pages = fields.at(21).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    stat.residentPages = pages > 0 ? static_cast<quint64>(pages) : 0;
    quint64 startTime = 0;
    if (parseUnsigned(fields.at(statStartTimeIndex), startTime))
        stat.startTime = startTime;
    return stat;
}

std::optional<LiveProcessSource::Stat> LiveProcessSource::readStat(qint32 pid) const {
    return parseStat(readProcFile(pidPath(pid, "stat"), 4096));
}

std::optional<ProcessTaskInfo> LiveProcessSource::taskInfo(qint32 pid) const {
    const std::optional<Stat> stat = readStat(pid);
    if (!stat || stat->state == 'Z' || stat->state == 'X' || (stat->flags & kernelThreadFlag))
        return std::nullopt;
    return ProcessTaskInfo{stat->residentPages * pageSize_, (stat->userTicks + stat->systemTicks) * nanosPerTick_,
                           stat->startTime, stat->parentPID, stat->name};
}

QString LiveProcessSource::executablePathFromLink(const QByteArray& link) {
    static const QByteArray deleted(" (deleted)");
    QByteArray path = link;
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return QString::fromUtf8(path);
}

QString LiveProcessSource::executablePath(qint32 pid) const {
    char buffer[4096];
    const ssize_t length = ::readlink(pidPath(pid, "exe").constData(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return {};
    return executablePathFromLink(QByteArray(buffer, length));
}

std::optional<QString> LiveProcessSource::shortCommandName(qint32 pid) const {
    QByteArray comm = readProcFile(pidPath(pid, "comm"), 256);
    if (comm.endsWith('\n'))
        comm.chop(1);
    if (comm.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(comm);
}

std::optional<quint64> LiveProcessSource::footprintFromStatus(const QByteArray& status) {
    const std::optional<quint64> anonymous = statusKilobytes(status, "RssAnon");
    if (!anonymous)
        return std::nullopt;
    return *anonymous + statusKilobytes(status, "RssShmem").value_or(0) +
           statusKilobytes(status, "VmSwap").value_or(0);
}

std::optional<quint64> LiveProcessSource::physicalFootprint(qint32 pid) const {
    return footprintFromStatus(readProcFile(pidPath(pid, "status")));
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

LiveProcessSource::Identity LiveProcessSource::readIdentity(qint32 pid, quint64 startTime) const {
    Identity identity;
    identity.startTime = startTime;
    identity.unitPath = unitPathFromCgroup(readProcFile(pidPath(pid, "cgroup"), 8192));
    identity.unitApplicationID = applicationIDFromUnitPath(identity.unitPath);
    if (!identity.unitApplicationID)
        identity.launchedApplicationID = applicationIDFromEnvironment(readProcFile(pidPath(pid, "environ")), pid);
    return identity;
}

QHash<qint32, QString> LiveProcessSource::bundleIDsByPID(const QHash<qint32, ProcessTaskInfo>& processes) const {
    // Only processes not seen before are read; the ones gone since the last scan are forgotten. One
    // without a start time cannot be told from a later process with its pid, so it is read every time.
    QHash<qint32, Identity> identities;
    identities.reserve(processes.size());
    {
        const QMutexLocker locker(&identitiesMutex_);
        QHash<qint32, Identity> remembered;
        remembered.reserve(processes.size());
        for (auto process = processes.cbegin(); process != processes.cend(); ++process) {
            const auto known = identities_.constFind(process.key());
            const bool seen =
                known != identities_.cend() && process->startTime && known->startTime == *process->startTime;
            const Identity identity = seen ? *known : readIdentity(process.key(), process->startTime.value_or(0));
            identities.insert(process.key(), identity);
            if (process->startTime)
                remembered.insert(process.key(), identity);
        }
        identities_ = std::move(remembered);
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
