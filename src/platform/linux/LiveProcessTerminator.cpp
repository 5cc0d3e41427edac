#include "platform/linux/LiveProcessTerminator.h"

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/ProcStat.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnwell {

namespace {

// The program a pid runs now; empty when it cannot be read.
QString executableOf(qint32 pid, int& error) {
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(link.constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0 || length >= buffer.size()) {
        error = length < 0 ? errno : ENAMETOOLONG;
        return {};
    }
    buffer.truncate(length);
    return QFile::decodeName(buffer);
}

} // namespace

LiveProcessTerminator::LiveProcessTerminator(uid_t ownUid) : ownUid_(ownUid) {}
LiveProcessTerminator::LiveProcessTerminator() : ownUid_(::getuid()) {}

ProcessTerminating::Result LiveProcessTerminator::requestTermination(qint32 pid,
                                                                     const QString& expectedExecutable,
                                                                     std::optional<quint64> expectedStartTime) {
    if (pid <= 1 || pid == ::getpid() || expectedExecutable.isEmpty() || !expectedStartTime)
        return Result::refused;

    // Pin the process first: whatever the checks below read, the signal goes to this process or nowhere.
    const long pidfd = ::syscall(SYS_pidfd_open, pid_t(pid), 0);
    if (pidfd < 0 && errno == ESRCH)
        return Result::gone;
    const bool pinned = pidfd >= 0;
    if (!pinned && errno != ENOSYS)
        return Result::refused;
    const FileDescriptor descriptor(pinned ? int(pidfd) : -1);

    struct stat info {};
    const QByteArray procPath = "/proc/" + QByteArray::number(pid);
    if (::stat(procPath.constData(), &info) != 0)
        return errno == ENOENT ? Result::gone : Result::refused;
    if (info.st_uid != ownUid_)
        return Result::refused;

    int error = 0;
    const QString running = executableOf(pid, error);
    if (running.isEmpty())
        return error == ENOENT ? Result::gone : Result::refused;
    if (running != expectedExecutable)
        return Result::refused;
    // The same program may run again under the recycled pid (a second instance started after the first
    // quit); only the start time tells the two apart.
    const std::optional<quint64> started = processStartTime("/proc", pid);
    if (!started)
        return ::access(procPath.constData(), F_OK) != 0 && errno == ENOENT ? Result::gone : Result::refused;
    if (*started != *expectedStartTime)
        return Result::refused;

    const long sent = pinned ? ::syscall(SYS_pidfd_send_signal, descriptor.get(), SIGTERM, nullptr, 0)
                             : ::kill(pid_t(pid), SIGTERM);
    if (sent == 0)
        return Result::delivered;
    return errno == ESRCH ? Result::gone : Result::refused;
}

} // namespace tarnwell
