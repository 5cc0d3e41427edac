#pragma once

#include "detection/KnownAppRegistry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tarnwell {

// One application the user can pick to ignore.
struct InstalledApplication {
    // What the ignored list stores for it: see ignoredApplicationEntry.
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

// The ignored-list entry for the application a desktop entry launches. Detection knows an application of
// the registry by the registry's identifier ("ai.elementlabs.lmstudio"), never by its desktop-file id
// ("lm-studio"), so such an application is stored by that identifier; any other by its desktop-file id
// (without ".desktop"), which is what an application detection learns from the desktop goes by.
QString ignoredApplicationEntry(const QString& desktopID, const KnownAppRegistry& registry);

// The applications of the desktop entries in the given folders (in order of precedence: the first
// folder holding an id decides it). Only entries a menu would show are listed: Type=Application with a
// name, neither Hidden nor NoDisplay. Sorted by name, ignoring case. An entry is only read: nothing it
// names is ever run. Identifiers follow ignoredApplicationEntry over `registry`.
class DesktopEntryApplications : public InstalledApplicationSource {
public:
    DesktopEntryApplications(QStringList folders, KnownAppRegistry registry)
        : folders_(std::move(folders)), registry_(std::move(registry)) {}
    QList<InstalledApplication> installedApplications() const override;

private:
    QStringList folders_;
    KnownAppRegistry registry_;
};

} // namespace tarnwell
