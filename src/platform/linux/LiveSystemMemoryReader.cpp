#include "platform/linux/LiveSystemMemoryReader.h"

#include <QFile>
#include <QHash>

#include <limits>
#include <sys/sysinfo.h>

namespace tarnwell {

namespace {

// The "Name:  value kB" lines of a meminfo file, in bytes. Lines that do not parse are left out.
QHash<QByteArray, quint64> readMeminfo(const QString& path) {
    QHash<QByteArray, quint64> fields;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fields;
    // /proc files report a size of 0, so read to the end rather than by size; the file is small.
    const QByteArray contents = file.read(64 * 1024);
    for (const QByteArray& line : contents.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = parts.value(0).toULongLong(&ok);
        if (!ok)
            continue;
        quint64 multiplier = 1;
        if (parts.size() > 1) {
            if (parts[1] == "kB")
                multiplier = 1024;
            else
                continue;
        }
        if (value > std::numeric_limits<quint64>::max() / multiplier)
            continue;
        fields.insert(line.left(colon).trimmed(), value * multiplier);
    }
    return fields;
}

std::optional<struct sysinfo> systemInfo() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return std::nullopt;
    return info;
}

quint64 scaled(unsigned long value, unsigned int unit) {
    const quint64 factor = unit == 0 ? 1 : unit;
    if (quint64(value) > std::numeric_limits<quint64>::max() / factor)
        return std::numeric_limits<quint64>::max();
    return quint64(value) * factor;
}

} // namespace

LiveSystemMemoryReader::LiveSystemMemoryReader(QString meminfoPath) : meminfoPath_(std::move(meminfoPath)) {}

std::optional<quint64> LiveSystemMemoryReader::swapUsedBytes() const {
    const auto fields = readMeminfo(meminfoPath_);
    const auto total = fields.constFind("SwapTotal");
    const auto free = fields.constFind("SwapFree");
    if (total != fields.constEnd() && free != fields.constEnd())
        return *total > *free ? *total - *free : 0;
    const auto info = systemInfo();
    if (!info)
        return std::nullopt;
    const quint64 totalSwap = scaled(info->totalswap, info->mem_unit);
    const quint64 freeSwap = scaled(info->freeswap, info->mem_unit);
    return totalSwap > freeSwap ? totalSwap - freeSwap : 0;
}

quint64 LiveSystemMemoryReader::physicalMemoryBytes() const {
    const auto fields = readMeminfo(meminfoPath_);
    const auto total = fields.constFind("MemTotal");
    if (total != fields.constEnd())
        return *total;
    const auto info = systemInfo();
    return info ? scaled(info->totalram, info->mem_unit) : 0;
}

const LiveSystemMemoryReader& LiveSystemMemoryReader::shared() {
    static const LiveSystemMemoryReader reader;
    return reader;
}

} // namespace tarnwell
