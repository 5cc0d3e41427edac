#include "platform/linux/LiveFileRevealer.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace tarnwell {

namespace {

constexpr int callTimeoutMs = 5000;

} // namespace

LiveFileRevealer::LiveFileRevealer(QDBusConnection connection, FolderOpener openFolder)
    : connection_(std::move(connection)), openFolder_(std::move(openFolder)) {}

bool LiveFileRevealer::reveal(const QString& path) {
    const QFileInfo item(path);
    if (path.isEmpty() || !item.isAbsolute() || (!item.exists() && !item.isSymLink()))
        return false;

    if (connection_.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("ShowItems"));
        call << QStringList(QUrl::fromLocalFile(item.absoluteFilePath()).toString(QUrl::FullyEncoded))
             << QString();
        const QDBusMessage reply = connection_.call(call, QDBus::Block, callTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }

    const QFileInfo folder(item.absolutePath());
    if (!folder.isDir() || !openFolder_)
        return false;
    return openFolder_(folder.absoluteFilePath());
}

bool LiveFileRevealer::openWithDesktop(const QString& folder) {
    return QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
}

} // namespace tarnwell
