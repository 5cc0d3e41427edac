#pragma once

#include "detection/DetectionCollaborators.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwell {

class PlatformLayout;

// One installed application.
struct InstalledApp {
    // As the application reports it (case kept): a bundle's identifier, or a desktop-file id.
    QString bundleID;
    // The name shown to the user.
    QString name;
    // Other names it goes by (its file name without extension, its short bundle name), each different
    // from `name`.
    QStringList aliases;

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

// A look-up table of the installed applications by identifier and by simplified name. Built at most
// every few minutes by the engine, then only read, so scans may share it without a lock.
//
// Two kinds of installation are read: application bundles ("X.app" folders with an XML
// Contents/Info.plist) directly in an applications folder or one level below it, and freedesktop
// desktop entries (Type=Application) in the applications folders of the XDG data directories. Nothing
// an entry names is ever run.
class InstalledAppIndex : public OwnerGuessSource::Index {
public:
    // "/Applications", then "Applications" in the home folder.
    static QStringList bundleFolders(const QString& homeDirectory);
    // The "applications" folders of $XDG_DATA_HOME (from the layout) and $XDG_DATA_DIRS, and the
    // Flatpak export folders, in order of precedence, each once.
    static QStringList desktopEntryFolders(const PlatformLayout& layout);

    // Bundles first, then desktop entries; the first application that claims a key keeps it.
    static InstalledAppIndex build(const QStringList& bundleFolders, const QStringList& desktopEntryFolders);
    // The live index for this user.
    static InstalledAppIndex build(const PlatformLayout& layout);

    void insert(const InstalledApp& app);

    // By identifier, ignoring case.
    std::optional<InstalledApp> appForBundleID(const QString& bundleID) const;
    // By the name key of `name`; none for keys shorter than three characters.
    std::optional<InstalledApp> appForName(const QString& name) const;
    bool isEmpty() const { return byBundleID_.isEmpty(); }
    bool sameAs(const Index& other) const override;

    // Lower-cased letters, marks and numbers of `text`, in order: "LM Studio" and "lm-studio" both give
    // "lmstudio".
    static QString nameKey(const QString& text);
    // Whether a name key is long enough to name an application: three characters or more.
    static bool isUsableNameKey(const QString& key);

    // The application at a location: an application bundle, or a desktop entry file.
    static std::optional<InstalledApp> readApplication(const QString& location);
    // An "X.app" bundle; absent when it has no readable XML information list with an identifier.
    static std::optional<InstalledApp> readBundle(const QString& bundlePath);
    // A desktop entry file with its desktop-file id; absent unless it is a visible application entry
    // with a name.
    static std::optional<InstalledApp> readDesktopEntry(const QString& path, const QString& desktopID);
    // One desktop entry file and the desktop-file id it stands for.
    struct DesktopEntryFile {
        QString desktopID;
        QString path;
    };
    // Every desktop entry file in the given folders (and up to three sub-folders deep), each id once:
    // the folder earliest in the list decides an id, also when its entry is hidden.
    static QList<DesktopEntryFile> desktopEntryFiles(const QStringList& folders);
    // The unlocalised keys of an entry's "[Desktop Entry]" group, unescaped; empty when unreadable.
    static QHash<QString, QString> desktopEntryValues(const QString& path);
    // The desktop entry file of a desktop-file id (without ".desktop") in the given folders, or absent.
    static std::optional<QString> desktopEntryPath(const QString& desktopID, const QStringList& folders);

private:
    QHash<QString, InstalledApp> byBundleID_;
    QHash<QString, InstalledApp> byName_;
};

} // namespace tarnwell
