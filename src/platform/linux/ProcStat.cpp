#include "platform/linux/ProcStat.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwell {

QList<QByteArray> statFieldsAfterName(const QByteArray& line) {
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    return line.mid(close + 1).simplified().split(' ');
}

std::optional<quint64> processStartTime(const QByteArray& procRoot, qint32 pid) {
    const QByteArray path = procRoot + '/' + QByteArray::number(pid) + "/stat";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    ssize_t count = 0;
    do {
        count = ::read(fd, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    ::close(fd);
    if (count <= 0)
        return std::nullopt;
    const QList<QByteArray> fields = statFieldsAfterName(QByteArray(buffer, count));
    if (fields.size() <= statStartTimeIndex)
        return std::nullopt;
    bool ok = false;
    const quint64 ticks = fields.at(statStartTimeIndex).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ticks;
}

} // namespace tarnwell
