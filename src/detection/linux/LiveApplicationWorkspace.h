#pragma once

#include "detection/ApplicationWorkspace.h"

#include <QStringList>

namespace tarnwell {

class PlatformLayout;

// The desktop's applications on Linux, from freedesktop desktop entries.
//
// - A running application is a process the process scanner tied to a desktop-file id (the main process
//   of an application a desktop launcher started); its name is the entry's Name, else the process name.
// - An installed application's location is its desktop entry file in the XDG applications folders.
// Entries are only read, never run.
class LiveApplicationWorkspace : public ApplicationWorkspace {
public:
    explicit LiveApplicationWorkspace(QStringList desktopEntryFolders);
    explicit LiveApplicationWorkspace(const PlatformLayout& layout);

    QList<RunningApplication> runningApplications(const QList<ProcessSample>& processes) const override;
    std::optional<QString> applicationLocation(const QString& bundleID) const override;

private:
    QStringList desktopEntryFolders_;
};

} // namespace tarnwell
