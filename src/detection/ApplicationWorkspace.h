#pragma once

#include "detection/DetectionRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarnwell {

// One application that runs now, as the desktop knows it.
struct RunningApplication {
    // The application's identifier (on Linux its desktop-file id without ".desktop").
    std::optional<QString> bundleID;
    // The name the desktop shows; may be empty.
    QString localizedName;
    // Not positive when the desktop gives no process.
    qint32 pid = 0;
    // Where the application is installed (its bundle, or its desktop entry).
    std::optional<QString> bundleLocation;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// What detection needs of the desktop's application services: which applications run and where an
// installed application lies. Read-only; called from the scan's thread.
class ApplicationWorkspace {
public:
    virtual ~ApplicationWorkspace() = default;
    // The applications running now, in the desktop's order. The scan's processes are handed in so an
    // implementation can derive them from the process table.
    virtual QList<RunningApplication> runningApplications(const QList<ProcessSample>& processes) const = 0;
    // The location of the installed application with this identifier (exact match), or absent.
    virtual std::optional<QString> applicationLocation(const QString& bundleID) const = 0;
};

} // namespace tarnwell
