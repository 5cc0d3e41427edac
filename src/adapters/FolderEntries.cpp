#include "adapters/FolderEntries.h"

#include <QDir>

namespace tarnwell::folders {

QList<QFileInfo> visibleEntries(const QString& folder) {
    // QDir::System keeps dangling links in the list; without QDir::Hidden dot-names stay out.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool isPackage(const QFileInfo& entry) {
    if (entry.isSymLink() || !entry.isDir())
        return false;
    static const QStringList packageExtensions = {
        QStringLiteral("app"),       QStringLiteral("appex"),    QStringLiteral("bundle"),
        QStringLiteral("framework"), QStringLiteral("kext"),     QStringLiteral("plugin"),
        QStringLiteral("xpc"),       QStringLiteral("mlmodelc"), QStringLiteral("mlpackage"),
    };
    return packageExtensions.contains(entry.suffix().toLower());
}

bool isRegularFile(const QFileInfo& entry) {
    return !entry.isSymLink() && entry.isFile();
}

} // namespace tarnwell::folders
