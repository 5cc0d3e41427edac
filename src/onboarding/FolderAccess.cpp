#include "onboarding/FolderAccess.h"

#include "platform/Paths.h"

#include <QDir>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {

QList<FolderAccess> probeFolderAccess(const QStringList& paths) {
    QList<FolderAccess> folders;
    QSet<QString> seen;
    for (const QString& path : paths) {
        const QString clean = QDir::cleanPath(path);
        if (clean.isEmpty() || seen.contains(clean))
            continue;
        seen.insert(clean);
        const QByteArray native = paths::nativeBytes(clean);
        struct stat info {};
        if (::stat(native.constData(), &info) != 0)
            continue;
        const int rights = S_ISDIR(info.st_mode) ? (R_OK | X_OK) : R_OK;
        folders.append({clean, ::access(native.constData(), rights) == 0});
    }
    return folders;
}

QString pathForDisplay(const QString& path, const QString& homeDirectory) {
    const QString home = QDir::cleanPath(homeDirectory);
    if (!home.isEmpty() && home != QStringLiteral("/")) {
        if (path == home)
            return QStringLiteral("~");
        if (path.startsWith(home + QLatin1Char('/')))
            return QStringLiteral("~") + path.mid(home.size());
    }
    return path;
}

} // namespace tarnwell
