#include "actions/HostApplications.h"

#include "detection/ApplicationWorkspace.h"
#include "detection/KnownAppRegistry.h"
#include "platform/ProcessTerminating.h"

namespace tarnwell {

QList<HostApplication> hostApplications(const QList<DetectedApp>& apps, const QList<ProcessSample>& processes,
                                        const QString& bundleID) {
    QList<HostApplication> result;
    if (bundleID.isEmpty())
        return result;
    for (const DetectedApp& app : apps) {
        if (!app.isRunning || !app.bundleID || app.bundleID->compare(bundleID, Qt::CaseInsensitive) != 0)
            continue;
        HostApplication host;
        if (!app.name.isEmpty())
            host.name = app.name;
        host.pid = app.pid.value_or(0);
        host.bundleLocation = app.installURL;
        for (const ProcessSample& process : processes) {
            if (process.id == host.pid) {
                host.executablePath = process.executablePath;
                host.startTime = process.startTime;
                break;
            }
        }
        result.append(host);
    }
    return result;
}

RegistryHostApplicationLocator::RegistryHostApplicationLocator(
    std::shared_ptr<const KnownAppRegistry> registry, std::shared_ptr<const ApplicationWorkspace> workspace,
    std::function<QList<ProcessSample>()> sampleProcesses)
    : registry_(std::move(registry)), workspace_(std::move(workspace)),
      sampleProcesses_(std::move(sampleProcesses)) {}

QList<HostApplication> RegistryHostApplicationLocator::runningApplications(const QString& bundleID) const {
    if (!registry_ || !workspace_ || !sampleProcesses_ || bundleID.isEmpty())
        return {};
    const QList<ProcessSample> processes = sampleProcesses_();
    return hostApplications(registry_->runningApps(processes, *workspace_), processes, bundleID);
}

SnapshotHostApplicationLocator::SnapshotHostApplicationLocator(std::function<EngineSnapshot()> latestSnapshot)
    : latestSnapshot_(std::move(latestSnapshot)) {}

QList<HostApplication> SnapshotHostApplicationLocator::runningApplications(const QString& bundleID) const {
    if (!latestSnapshot_)
        return {};
    const EngineSnapshot snapshot = latestSnapshot_();
    return hostApplications(snapshot.apps, snapshot.processes, bundleID);
}

WorkspaceAppQuitRequester::WorkspaceAppQuitRequester(
    std::shared_ptr<const HostApplicationLocating> applications,
    std::shared_ptr<ProcessTerminating> terminator)
    : applications_(std::move(applications)), terminator_(std::move(terminator)) {}

std::optional<AppQuitRequesting::Result> WorkspaceAppQuitRequester::requestQuit(const QString& bundleID) {
    const QList<HostApplication> running =
        applications_ ? applications_->runningApplications(bundleID) : QList<HostApplication>();
    if (running.isEmpty())
        return std::nullopt;
    const HostApplication& first = running.first();
    const QString name = first.name.value_or(QStringLiteral("the app"));
    if (!terminator_)
        return Result{name, true};
    switch (terminator_->requestTermination(first.pid, first.executablePath, first.startTime)) {
    case ProcessTerminating::Result::delivered:
        return Result{name, false};
    case ProcessTerminating::Result::gone:
        return std::nullopt;
    case ProcessTerminating::Result::refused:
        break;
    }
    return Result{name, true};
}

} // namespace tarnwell
