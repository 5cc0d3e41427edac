#pragma once

#include "detection/ProcessSource.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QMutex>
#include <QString>

namespace tarnwell {

// The process table read from /proc.
//
// - Each process is opened once per scan (/proc/<pid>) and its files are read relative to that folder,
//   so every figure of one reading belongs to the same process even when its pid is reused meanwhile.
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
//
// Most processes of a machine sleep from one scan to the next, so a later scan reads only the stat line
// of a process whose figures cannot have changed: the executable's path is kept while the process has
// not run another program (its name and the addresses of its code and stack are the same), and the
// footprint while neither its processor time nor its resident size moved (memory is neither gained nor
// given up without one of them changing; swapping out moves pages from resident to swap and lowers the
// resident size).
class LiveProcessSource : public ProcessSource {
public:
    explicit LiveProcessSource(QString procRoot = QStringLiteral("/proc"));
    ~LiveProcessSource() override;
    LiveProcessSource(const LiveProcessSource&) = delete;
    LiveProcessSource& operator=(const LiveProcessSource&) = delete;

    QList<qint32> listAllPIDs() const override;
    QHash<qint32, QString> bundleIDsByPID(const QHash<qint32, ProcessTaskInfo>& processes) const override;
    std::optional<ProcessReading> readProcess(qint32 pid) const override;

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
        // Where the program's code and the main stack lie: new for every program the process runs
        // (address-space randomisation), and 0 when the kernel hides them from us.
        std::optional<quint64> codeStart;
        std::optional<quint64> codeEnd;
        std::optional<quint64> stackStart;
    };
    // Parses a stat line; the command name may hold spaces and parentheses, so fields are counted after
    // the last ')'. Absent for a line that does not reach the resident size.
    static std::optional<Stat> parseStat(QByteArrayView line);
    // RssAnon + RssShmem + VmSwap in bytes; absent when RssAnon is missing (kernels before 4.5).
    static std::optional<quint64> footprintFromStatus(QByteArrayView status);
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
        QString unitPath;
        // The application of the unit the process was started in.
        std::optional<QString> unitApplicationID;
        // The application a launcher named this very process as; read only outside application units.
        std::optional<QString> launchedApplicationID;
    };

    // What is kept of one process from one scan to the next, valid while its start time stays.
    struct Known {
        quint64 startTime = 0;
        // The program the process runs, as the stat line shows it, and its executable's path.
        bool hasProgram = false;
        QByteArray name;
        std::optional<quint64> codeStart;
        std::optional<quint64> codeEnd;
        std::optional<quint64> stackStart;
        QString executablePath;
        // The figures the footprint was read at, and the footprint.
        bool hasFootprint = false;
        quint64 cpuTicks = 0;
        quint64 residentPages = 0;
        std::optional<quint64> footprint;
        // Read when the process is first asked for its application.
        std::optional<Identity> identity;
    };

    // /proc/<pid> as a folder to read relative to; -1 when the process has gone.
    int openProcessFolder(qint32 pid) const;
    Identity readIdentity(qint32 pid) const;

    QString procRoot_;
    QByteArray procRootBytes_;
    // The table's folder, open for the source's life so each process is found by its number alone.
    int rootFolder_;
    quint64 nanosPerTick_;
    quint64 pageSize_;
    // The processes of the last scan, by pid. Scans run one at a time; the lock keeps a second caller safe.
    mutable QMutex knownMutex_;
    mutable QHash<qint32, Known> known_;
};

} // namespace tarnwell
