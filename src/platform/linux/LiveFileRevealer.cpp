#include "platform/linux/LiveFileRevealer.h"

#include "platform/Paths.h"

#include <QDBusMessage>
#include <QProcess>

#include <algorithm>

#include <sys/stat.h>

namespace tarnwell {

namespace {

constexpr int revealCallTimeoutMs = 5000;

// Both look by the name's bytes, so a name that is not UTF-8 is found where it lies. A link counts as
// the item itself, even one that leads nowhere.
bool itemExists(const QString& path) {
    struct stat status {};
    return ::lstat(paths::nativeBytes(path).constData(), &status) == 0;
}

bool isFolder(const QString& path) {
    struct stat status {};
    return ::stat(paths::nativeBytes(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

LiveFileRevealer::LiveFileRevealer(QDBusConnection connection, FolderOpener openFolder)
    : connection_(std::move(connection)), openFolder_(std::move(openFolder)) {}

bool LiveFileRevealer::reveal(const QString& path) {
    if (!path.startsWith(u'/'))
        return false;
    const QString item = paths::standardized(path);
    if (!itemExists(item))
        return false;

    if (connection_.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("ShowItems"));
        call << QStringList(QString::fromLatin1(paths::fileUri(item))) << QString();
        const QDBusMessage reply = connection_.call(call, QDBus::Block, revealCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }

    const QString folder = item.left(std::max<qsizetype>(item.lastIndexOf(u'/'), 1));
    if (!isFolder(folder) || !openFolder_)
        return false;
    return openFolder_(folder);
}

bool LiveFileRevealer::openWithDesktop(const QString& folder) {
    // As a file URI, which keeps a folder name that is not UTF-8 whole on its way through the arguments.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromLatin1(paths::fileUri(folder))});
}

} // namespace tarnwell
