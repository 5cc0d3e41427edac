#include "actions/linux/FileSystemTop.h"

#include "platform/Paths.h"

#include <sys/stat.h>

namespace tarnwell {

QString fileSystemTopFolder(const QString& folder, dev_t device) {
    QString top = folder;
    while (top != QLatin1String("/")) {
        const qsizetype slash = top.lastIndexOf(QLatin1Char('/'));
        const QString up = slash <= 0 ? QStringLiteral("/") : top.left(slash);
        struct stat status {};
        if (::stat(paths::nativeBytes(up).constData(), &status) != 0 || status.st_dev != device)
            break;
        top = up;
    }
    return top;
}

} // namespace tarnwell
