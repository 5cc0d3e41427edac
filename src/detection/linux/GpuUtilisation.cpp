#include "detection/linux/GpuUtilisation.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace tarnwell {

std::optional<double> sampleSystemGPUPercent(const QString& drmRoot) {
    static const QRegularExpression cardName(QStringLiteral("^card[0-9]+$"));
    std::optional<double> busiest;
    const QStringList cards = QDir(drmRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& card : cards) {
        if (!cardName.match(card).hasMatch())
            continue;
        QFile file(drmRoot + QLatin1Char('/') + card + QStringLiteral("/device/gpu_busy_percent"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qlonglong busy = file.read(64).trimmed().toLongLong(&ok);
        if (!ok)
            continue;
        busiest = std::max(busiest.value_or(0.0), static_cast<double>(busy));
    }
    return busiest;
}

} // namespace tarnwell
