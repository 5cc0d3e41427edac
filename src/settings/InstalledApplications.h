#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tarnwell {

// One application the user can pick to ignore.
struct InstalledApplication {
    // Its desktop-file id (without ".desktop"): what the ignored list stores and detection matches.
    QString identifier;
    QString name;
    // The entry's Icon value: a theme icon name or an absolute image path; may be empty.
    QString icon;
    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

// The installed applications "Choose app…" offers.
class InstalledApplicationSource {
public:
    virtual ~InstalledApplicationSource() = default;
    virtual QList<InstalledApplication> installedApplications() const = 0;
};

// The applications of the desktop entries in the given folders (in order of precedence: the first
// folder holding an id decides it). Only entries a menu would show are listed: Type=Application with a
// name, neither Hidden nor NoDisplay. Sorted by name, ignoring case. An entry is only read: nothing it
// names is ever run.
class DesktopEntryApplications : public InstalledApplicationSource {
public:
    explicit DesktopEntryApplications(QStringList folders) : folders_(std::move(folders)) {}
    QList<InstalledApplication> installedApplications() const override;

private:
    QStringList folders_;
};

} // namespace tarnwell
