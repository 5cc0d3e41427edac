#include "detection/linux/LiveApplicationWorkspace.h"

#include "detection/InstalledAppIndex.h"

namespace tarnwell {

LiveApplicationWorkspace::LiveApplicationWorkspace(QStringList desktopEntryFolders)
    : desktopEntryFolders_(std::move(desktopEntryFolders)) {}

LiveApplicationWorkspace::LiveApplicationWorkspace(const PlatformLayout& layout)
    : LiveApplicationWorkspace(InstalledAppIndex::desktopEntryFolders(layout)) {}

QList<RunningApplication>
LiveApplicationWorkspace::runningApplications(const QList<ProcessSample>& processes) const {
    QList<RunningApplication> result;
    for (const ProcessSample& process : processes) {
        if (!process.bundleID || process.bundleID->isEmpty())
            continue;
        RunningApplication running;
        running.bundleID = process.bundleID;
        running.pid = process.id;
        running.localizedName = process.name;
        if (const auto location = applicationLocation(*process.bundleID)) {
            running.bundleLocation = location;
            if (const auto app = InstalledAppIndex::readDesktopEntry(*location, *process.bundleID))
                running.localizedName = app->name;
        }
        result.append(running);
    }
    return result;
}

std::optional<QString> LiveApplicationWorkspace::applicationLocation(const QString& bundleID) const {
    const auto path = InstalledAppIndex::desktopEntryPath(bundleID, desktopEntryFolders_);
    // A hidden entry marks an application as removed.
    if (path && InstalledAppIndex::readDesktopEntry(*path, bundleID))
        return path;
    return std::nullopt;
}

} // namespace tarnwell
