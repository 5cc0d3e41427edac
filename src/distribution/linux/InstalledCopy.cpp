#include "distribution/linux/InstalledCopy.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/xattr.h>

namespace tarnwell::installedcopy {

std::optional<QString> attribute(const QString& path, const QString& name) {
    const QByteArray file = QFile::encodeName(path);
    const QByteArray key = name.toUtf8();
    char buffer[256];
    const ssize_t size = ::lgetxattr(file.constData(), key.constData(), buffer, sizeof buffer);
    if (size < 0)
        return std::nullopt;
    return QString::fromUtf8(buffer, int(size));
}

void setAttribute(const QString& path, const QString& name, const QString& value) {
    const QByteArray file = QFile::encodeName(path);
    const QByteArray bytes = value.toUtf8();
    ::lsetxattr(file.constData(), name.toUtf8().constData(), bytes.constData(), size_t(bytes.size()), 0);
}

bool isRunning(const QString& path, qint64 ownProcessId, const QString& procRoot) {
    const QString wanted = paths::resolved(path);
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == ownProcessId)
            continue;
        const QString executable =
            QFileInfo(procRoot + u'/' + entry + QStringLiteral("/exe")).symLinkTarget();
        if (!executable.isEmpty() && paths::resolved(executable) == wanted)
            return true;
    }
    return false;
}

} // namespace tarnwell::installedcopy
