#include "app/SingleInstance.h"

#include "app/ActivationToken.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {

namespace {

const QByteArray activateRequest = "activate\n";
// "activate <token>\n": the later start's activation token goes with its request.
const QByteArray activateWithTokenPrefix = "activate ";
const QByteArray activateAnswer = "ok\n";
// The longest request: the prefix, a token of the most characters plainActivationToken keeps, the end.
constexpr qsizetype longestRequest = 9 + 256 + 1;

// The user id of the process at the other end of a local socket, or -1 when it cannot be told.
qint64 peerUid(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return qint64(credentials.uid);
}

} // namespace

SingleInstance::SingleInstance(QString directory, QObject* parent)
    : QObject(parent), directory_(std::move(directory)) {}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
}

QString SingleInstance::defaultDirectory() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime + QStringLiteral("/tarnwell");
}

QString SingleInstance::socketPath() const { return directory_ + QStringLiteral("/instance.sock"); }
QString SingleInstance::lockPath() const { return directory_ + QStringLiteral("/instance.lock"); }

bool SingleInstance::ensurePrivateDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return false;
    // A link, another user's folder or one others may enter could let them take or watch the socket.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

SingleInstance::Outcome SingleInstance::claim(std::chrono::milliseconds wait, const QByteArray& activationToken) {
    if (!ensurePrivateDirectory(directory_))
        return Outcome::unavailable;
    const QDeadlineTimer deadline(wait);
    while (true) {
        lock_ = std::make_unique<QLockFile>(lockPath());
        // Only a lock whose process has gone is stale, however old it is.
        lock_->setStaleLockTime(0);
        if (lock_->tryLock(0))
            return listen() ? Outcome::primary : Outcome::unavailable;
        // Only a lock held by a live process means another instance; anything else is a broken folder.
        const bool heldByAnother = lock_->error() == QLockFile::LockFailedError;
        lock_.reset();
        if (!heldByAnother)
            return Outcome::unavailable;
        const auto left = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        if (askRunningInstance(left, plainActivationToken(activationToken)))
            return Outcome::handedOver;
        if (deadline.hasExpired())
            return Outcome::otherNotAnswering;
        // Not listening yet (it holds the lock a moment before it listens), or hung up without answering
        // (it is ending, and its lock is free in a moment): asked again, or the lock taken.
        QThread::msleep(50);
    }
}

bool SingleInstance::listen() {
    // The lock is ours, so a socket file left here belongs to an ended run.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath()))
        return false;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (peerUid(socket->socketDescriptor()) != qint64(::getuid())) {
            socket->abort();
            continue;
        }
        // A peer that sends part of a request, or nothing, is not waited on for ever: each connection
        // it held open would stay with us.
        QTimer::singleShot(requestTimeLimit, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > longestRequest) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(longestRequest + 1);
            QByteArray token;
            bool asked = line == activateRequest;
            if (!asked && line.startsWith(activateWithTokenPrefix) && line.endsWith('\n')) {
                // A token that is not plain is dropped; the request still stands.
                token = plainActivationToken(line.mid(activateWithTokenPrefix.size()).chopped(1));
                asked = true;
            }
            if (asked)
                socket->write(activateAnswer);
            socket->disconnectFromServer();
            if (asked)
                Q_EMIT activationRequested(token);
        });
    }
}

bool SingleInstance::askRunningInstance(std::chrono::milliseconds wait, const QByteArray& token) const {
    const QByteArray request = token.isEmpty() ? activateRequest : activateWithTokenPrefix + token + '\n';
    const QDeadlineTimer deadline(wait);
    const auto left = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(left()))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(left()))
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(left()))
        answer += socket.read(activateAnswer.size() - answer.size());
    return answer == activateAnswer;
}

} // namespace tarnwell
