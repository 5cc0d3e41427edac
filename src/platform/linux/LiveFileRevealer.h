#pragma once

#include "platform/FileRevealing.h"

#include <QDBusConnection>

#include <functional>

namespace tarnwell {

// Reveals through the freedesktop file-manager interface (org.freedesktop.FileManager1.ShowItems), which
// selects the item in a file-manager window. Without such a service it opens the item's parent folder
// instead, never the item itself. The item goes by its name's bytes (paths::nativeBytes), so a name that
// is not UTF-8 is revealed like any other.
class LiveFileRevealer : public FileRevealing {
public:
    // Opens a folder in the file manager; true when that was started.
    using FolderOpener = std::function<bool(const QString& folder)>;

    explicit LiveFileRevealer(QDBusConnection connection = QDBusConnection::sessionBus(),
                              FolderOpener openFolder = openWithDesktop);

    bool reveal(const QString& path) override;

    // Hands the folder to xdg-open as a file URI, one argument and without a shell.
    static bool openWithDesktop(const QString& folder);

    static inline const QString service = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

private:
    QDBusConnection connection_;
    FolderOpener openFolder_;
};

} // namespace tarnwell
