#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cstring>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwell::testing {

// A /proc of a test's own making in the folder `root`, as the Ollama server facts read it: for each
// process its user (status), environment, command line and open sockets (fd links), and the tcp and
// tcp6 tables with their listening sockets.
class FakeProcTree {
public:
    explicit FakeProcTree(QString root) : root_(std::move(root)) {
        QDir().mkpath(root_ + QStringLiteral("/net"));
        const QByteArray header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                  "timeout inode\n";
        write(QStringLiteral("net/tcp"), header);
        write(QStringLiteral("net/tcp6"), header);
    }

    const QString& root() const { return root_; }

    void addProcess(qint32 pid, uid_t uid, const QList<QByteArray>& arguments,
                    const QList<QByteArray>& environment = {}, const QList<quint64>& sockets = {}) {
        const QString folder = QString::number(pid);
        QDir().mkpath(root_ + QLatin1Char('/') + folder + QStringLiteral("/fd"));
        write(folder + QStringLiteral("/status"), "Name:\ttest\nUid:\t" + QByteArray::number(uid) + '\t' +
                                                      QByteArray::number(uid) + '\t' + QByteArray::number(uid) +
                                                      '\t' + QByteArray::number(uid) + "\n");
        write(folder + QStringLiteral("/cmdline"), arguments.join('\0') + '\0');
        write(folder + QStringLiteral("/environ"), environment.isEmpty() ? QByteArray() : environment.join('\0') + '\0');
        int descriptor = 3;
        for (const quint64 inode : sockets) {
            const QByteArray link = QFile::encodeName(root_ + QLatin1Char('/') + folder + QStringLiteral("/fd/") +
                                                      QString::number(descriptor++));
            ::symlink(("socket:[" + QByteArray::number(inode) + ']').constData(), link.constData());
        }
    }

    // A socket listening on `address` (text: "127.0.0.1", "::"), port `port`, made by `uid`: in the tcp
    // table for an IPv4 address, else in tcp6.
    void addListener(const QByteArray& address, quint16 port, uid_t uid, quint64 inode, const char* state = "0A") {
        const bool ipv6 = address.contains(':');
        unsigned char bytes[16] = {};
        if (::inet_pton(ipv6 ? AF_INET6 : AF_INET, address.constData(), bytes) != 1)
            qFatal("not an address: %s", address.constData());
        append(ipv6 ? QStringLiteral("net/tcp6") : QStringLiteral("net/tcp"),
               tableLine(bytes, ipv6 ? 16 : 4, port, uid, inode, state));
    }

    // A line as the kernel writes it: each group of four address bytes as the number this machine
    // holds them as, in hexadecimal.
    static QByteArray tableLine(const unsigned char* address, int length, quint16 port, uid_t uid, quint64 inode,
                                const char* state = "0A") {
        QByteArray hex;
        for (int group = 0; group < length; group += 4) {
            quint32 word = 0;
            std::memcpy(&word, address + group, sizeof word);
            hex += QByteArray::number(word, 16).toUpper().rightJustified(8, '0');
        }
        return "   0: " + hex + ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0') + ' ' +
               QByteArray(length == 16 ? 32 : 8, '0') + ":0000 " + state +
               " 00000000:00000000 00:00000000 00000000  " + QByteArray::number(uid) + "        0 " +
               QByteArray::number(inode) + " 1 0000000000000000 100 0 0 10 0\n";
    }

private:
    void write(const QString& relative, const QByteArray& bytes) {
        QFile file(root_ + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
    void append(const QString& relative, const QByteArray& bytes) {
        QFile file(root_ + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::Append) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }

    QString root_;
};

} // namespace tarnwell::testing
