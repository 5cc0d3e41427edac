#include "adapters/FolderEntries.h"

#include "platform/Paths.h"
#include "platform/PlatformLayout.h"

#include <QDir>

#include <algorithm>

#include <unistd.h>

namespace tarnwell::folders {

QList<QFileInfo> visibleEntries(const QString& folder) {
    // QDir::System keeps dangling links in the list; without QDir::Hidden dot-names stay out.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

namespace {

const char* const packageExtensions[] = {"app",    "appex", "bundle",   "framework", "kext",
                                         "plugin", "xpc",   "mlmodelc", "mlpackage"};

} // namespace

bool isPackage(const QFileInfo& entry) {
    if (entry.isSymLink() || !entry.isDir())
        return false;
    const QString suffix = entry.suffix().toLower();
    return std::any_of(std::begin(packageExtensions), std::end(packageExtensions),
                       [&](const char* extension) { return suffix == QLatin1String(extension); });
}

bool isPackageName(QByteArrayView name) {
    return std::any_of(std::begin(packageExtensions), std::end(packageExtensions),
                       [&](const char* extension) { return hasExtension(name, extension); });
}

bool isRegularFile(const QFileInfo& entry) {
    return !entry.isSymLink() && entry.isFile();
}

WalkExclusions::WalkExclusions(const QStringList& folders, std::optional<QString> ownFoldersOnlyUnder) {
    // Both spellings: one walk starts from the folder as configured, another from its resolved path.
    for (const QString& folder : folders) {
        folders_.insert(paths::standardized(folder));
        folders_.insert(paths::resolved(folder));
    }
    if (ownFoldersOnlyUnder)
        ownFoldersOnlyUnder_ = {paths::standardized(*ownFoldersOnlyUnder), paths::resolved(*ownFoldersOnlyUnder)};
}

const QStringList& WalkExclusions::dataFolderStores() {
    static const QStringList names = {
        QStringLiteral("Trash"),        // the desktop's trash
        QStringLiteral("flatpak"),      // per-user Flatpak runtimes and applications
        QStringLiteral("containers"),   // Podman and Buildah image layers
        QStringLiteral("docker"),       // rootless Docker
        QStringLiteral("Steam"),        // Steam libraries
        QStringLiteral("gnome-boxes"),  // virtual machines
        QStringLiteral("libvirt"),      // virtual machine images of the session's libvirt
        QStringLiteral("multipass"),    // Multipass instances
        QStringLiteral("waydroid"),     // an Android system image
        QStringLiteral("lxc"),          // unprivileged containers
        QStringLiteral("bottles"),      // Wine prefixes
        QStringLiteral("lutris"),       // game runners and prefixes
    };
    return names;
}

WalkExclusions WalkExclusions::forDataFolder(const PlatformLayout& layout) {
    const QString data = layout.applicationSupportDirectory();
    QStringList folders;
    for (const QString& name : dataFolderStores())
        folders.append(data + QLatin1Char('/') + name);
    return WalkExclusions(folders, data);
}

bool WalkExclusions::isUnderOwnFoldersOnly(const QString& path) const {
    return std::any_of(ownFoldersOnlyUnder_.begin(), ownFoldersOnlyUnder_.end(),
                       [&](const QString& folder) { return paths::isStrictlyInside(path, folder); });
}

bool WalkExclusions::skips(const QString& path, const QFileInfo& entry) const {
    if (folders_.contains(path))
        return true;
    return isUnderOwnFoldersOnly(path) && belongsToAnotherUser(entry);
}

bool WalkExclusions::skips(const QString& path, uid_t owner) const {
    if (folders_.contains(path))
        return true;
    // The owner first: it is the cheap test, and the user's own folders are nearly all there are. The
    // user is asked once; a process does not change who it runs as.
    static const uid_t ownUser = ::getuid();
    return owner != ownUser && isUnderOwnFoldersOnly(path);
}

bool belongsToAnotherUser(const QFileInfo& entry) {
    if (entry.isSymLink() || !entry.exists())
        return false;
    return entry.ownerId() != uint(::getuid());
}

} // namespace tarnwell::folders
