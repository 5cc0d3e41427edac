#include "adapters/FolderEntries.h"

#include "platform/Paths.h"
#include "platform/PlatformLayout.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell::folders {

namespace {

const char* const packageExtensions[] = {"app",    "appex", "bundle",   "framework", "kext",
                                         "plugin", "xpc",   "mlmodelc", "mlpackage"};

} // namespace

bool isPackageName(QByteArrayView name) {
    return std::any_of(std::begin(packageExtensions), std::end(packageExtensions),
                       [&](const char* extension) { return hasExtension(name, extension); });
}

void walkVisibleEntries(WalkFolder& folder, const QString& path, ListingCache* cache, EntrySelection selection,
                        const std::function<bool(const WalkStep&)>& visit) {
    const std::shared_ptr<const Listing> entries = folder.entries(cache, selection);
    if (!entries)
        return;
    for (const Listing::Entry entry : *entries) {
        if (entry.isHidden())
            continue;
        const QString entryPath = path + QLatin1Char('/') + paths::fromNativeBytes(entry.name);
        const bool enter = visit({folder, entry, entryPath});
        if (!enter || entry.kind != EntryKind::folder || isPackageName(entry.name))
            continue;
        if (std::optional<WalkFolder> subfolder = folder.subfolder(entry.cName()))
            walkVisibleEntries(*subfolder, entryPath, cache, selection, visit);
    }
}

bool isRegularFileAt(const QString& path) {
    struct stat status {};
    return ::lstat(paths::nativeBytes(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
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

bool WalkExclusions::skips(const QString& path, uid_t owner) const {
    if (folders_.contains(path))
        return true;
    // The owner first: it is the cheap test, and the user's own folders are nearly all there are. The
    // user is asked once; a process does not change who it runs as.
    static const uid_t ownUser = ::getuid();
    return owner != ownUser && isUnderOwnFoldersOnly(path);
}

} // namespace tarnwell::folders
