#pragma once

#include "detection/ProcessSource.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

namespace tarnwell {

// The process table read from /proc.
//
// - Resident memory and processor time come from /proc/<pid>/stat; kernel threads and zombies, which
//   hold no memory of their own, count as unreadable and are left out.
// - The physical footprint is the memory the process alone is charged for: anonymous and shared-memory
//   resident pages plus what it has in swap (RssAnon + RssShmem + VmSwap in /proc/<pid>/status).
// - The application id of a process is the desktop-file id of the application it is the main process
//   of: the systemd unit a desktop launcher puts it in ("app-<launcher>-<id>-<random>.scope",
//   "app-<launcher>-<id>@<random>.service"), or else GIO_LAUNCHED_DESKTOP_FILE when the launcher named
//   this very process in GIO_LAUNCHED_DESKTOP_FILE_PID. Children that inherit either are not given it,
//   except that a Flatpak sandbox wrapper hands the id on to the application it runs. The unit and the
//   launcher's variables of a process are read once, when the process is first seen, and kept by pid and
//   start time for as long as it lives; only who is the top of each unit is worked out on every scan.
class LiveProcessSource : public ProcessSource {
public:
    explicit LiveProcessSource(QString procRoot = QStringLiteral("/proc"));

    QList<qint32> listAllPIDs() const override;
    QHash<qint32, QString> bundleIDsByPID(const QHash<qint32, ProcessTaskInfo>& processes) const override;
    std::optional<ProcessTaskInfo> taskInfo(qint32 pid) const override;
    QString executablePath(qint32 pid) const override;
    std::optional<QString> shortCommandName(qint32 pid) const override;
    std::optional<quint64> physicalFootprint(qint32 pid) const override;

    // The fields of /proc/<pid>/stat the scanner uses.
    struct Stat {
        // The short command name.
        QByteArray name;
        char state = '?';
        qint32 parentPID = 0;
        quint64 flags = 0;
        quint64 userTicks = 0;
        quint64 systemTicks = 0;
        quint64 residentPages = 0;
        std::optional<quint64> startTime;
    };
    // Parses a stat line; the command name may hold spaces and parentheses, so fields are counted after
    // the last ')'. Absent for a line that does not have them all.
    static std::optional<Stat> parseStat(const QByteArray& line);
    // RssAnon + RssShmem + VmSwap in bytes; absent when RssAnon is missing (kernels before 4.5).
    static std::optional<quint64> footprintFromStatus(const QByteArray& status);
    // The systemd unit of a /proc/<pid>/cgroup text (the unified hierarchy, else the named systemd one).
    static QString unitPathFromCgroup(const QByteArray& cgroup);
    // The desktop-file id (without ".desktop") of the innermost application unit of a cgroup path.
    static std::optional<QString> applicationIDFromUnitPath(const QString& unitPath);
    // The desktop-file id of GIO_LAUNCHED_DESKTOP_FILE when GIO_LAUNCHED_DESKTOP_FILE_PID names `pid`.
    static std::optional<QString> applicationIDFromEnvironment(const QByteArray& environ, qint32 pid);
    // " (deleted)" is what the kernel appends to the link of an executable replaced on disk.
    static QString executablePathFromLink(const QByteArray& link);

private:
    // What never changes while a process lives.
    struct Identity {
        quint64 startTime = 0;
        QString unitPath;
        // The application of the unit the process was started in.
        std::optional<QString> unitApplicationID;
        // The application a launcher named this very process as; read only outside application units.
        std::optional<QString> launchedApplicationID;
    };

    QByteArray pidPath(qint32 pid, const char* entry) const;
    std::optional<Stat> readStat(qint32 pid) const;
    Identity readIdentity(qint32 pid, quint64 startTime) const;

    QString procRoot_;
    QByteArray procRootBytes_;
    quint64 nanosPerTick_;
    quint64 pageSize_;
    // The identities of the processes of the last scan, by pid.
    mutable QMutex identitiesMutex_;
    mutable QHash<qint32, Identity> identities_;
};

} // namespace tarnwell
