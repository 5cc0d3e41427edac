#pragma once

#include "actions/ModelActions.h"

#include <functional>
#include <memory>

namespace tarnwell {

class ApplicationWorkspace;
class KnownAppRegistry;
class ProcessTerminating;

// One running application that hosts models, as the latest scan saw it.
struct HostApplication {
    // The name the desktop shows; absent when it has none.
    std::optional<QString> name;
    qint32 pid = 0;
    // The program the scan saw at `pid` and when that process started; empty or absent when they could
    // not be read.
    QString executablePath;
    std::optional<quint64> startTime;
    // Where the application is installed, when known.
    std::optional<QString> bundleLocation;

    friend bool operator==(const HostApplication&, const HostApplication&) = default;
};

// Finds the running applications with one bundle identifier. Callable from any thread.
class HostApplicationLocating {
public:
    virtual ~HostApplicationLocating() = default;
    virtual QList<HostApplication> runningApplications(const QString& bundleID) const = 0;
};

// The running applications among `apps` with the identifier (compared ignoring case, as the registry
// does), each with the program its process runs and its start time according to `processes`.
QList<HostApplication> hostApplications(const QList<DetectedApp>& apps, const QList<ProcessSample>& processes,
                                        const QString& bundleID);

// Looks afresh: samples the processes and asks the known-application registry which of them are
// running applications.
class RegistryHostApplicationLocator : public HostApplicationLocating {
public:
    // `sampleProcesses` is called on the caller's thread for every lookup.
    RegistryHostApplicationLocator(std::shared_ptr<const KnownAppRegistry> registry,
                                   std::shared_ptr<const ApplicationWorkspace> workspace,
                                   std::function<QList<ProcessSample>()> sampleProcesses);
    QList<HostApplication> runningApplications(const QString& bundleID) const override;

private:
    std::shared_ptr<const KnownAppRegistry> registry_;
    std::shared_ptr<const ApplicationWorkspace> workspace_;
    std::function<QList<ProcessSample>()> sampleProcesses_;
};

// Looks in the latest snapshot: its applications come from the known-application registry, with the
// process each runs, and its processes give the program at that pid.
class SnapshotHostApplicationLocator : public HostApplicationLocating {
public:
    // Returns the latest snapshot; must be safe to call from any thread.
    explicit SnapshotHostApplicationLocator(std::function<EngineSnapshot()> latestSnapshot);
    QList<HostApplication> runningApplications(const QString& bundleID) const override;

    static QList<HostApplication> runningApplications(const EngineSnapshot& snapshot,
                                                      const QString& bundleID);

private:
    std::function<EngineSnapshot()> latestSnapshot_;
};

// Asks the first running application with the identifier to quit, through SIGTERM to its process: the
// application may save its work, ask the user, or decline. Other instances are not asked.
class WorkspaceAppQuitRequester : public AppQuitRequesting {
public:
    WorkspaceAppQuitRequester(std::shared_ptr<const HostApplicationLocating> applications,
                              std::shared_ptr<ProcessTerminating> terminator);
    std::optional<Result> requestQuit(const QString& bundleID) override;

private:
    std::shared_ptr<const HostApplicationLocating> applications_;
    std::shared_ptr<ProcessTerminating> terminator_;
};

} // namespace tarnwell
