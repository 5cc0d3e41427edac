/*
 * Turns GPU load figures into one percentage for the machine. The Linux side reads each card's
 * busy figure from sysfs and wraps it in the same nested property map that the reducing side
 * takes, so the busiest card is picked in one place. Nothing is kept between calls, and a card
 * without a readable figure is left out rather than counted as idle.
 */
#include "detection/GpuUtilisation.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace tarnwell {

namespace {

const QString performanceStatisticsKey = QStringLiteral("PerformanceStatistics");
const QString deviceUtilisationKey = QStringLiteral("Device Utilization %");
const QString gpuActivityKey = QStringLiteral("GPU Activity(%)");

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<double> gpuPercentFromAccelerators(const QList<QVariantMap>& accelerators) {
    std::optional<double> result;
    for (const QVariantMap& properties : accelerators) {
        const QVariant statistics = properties.value(performanceStatisticsKey);
        if (statistics.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = statistics.toMap();
        const QVariant reading =
            map.contains(deviceUtilisationKey) ? map.value(deviceUtilisationKey) : map.value(gpuActivityKey);
        if (!isNumber(reading))
            continue;
        // The first reading is compared with 0, which sets the floor: -5 alone gives 0, and 12
        // then 87 gives 87.
        result = std::max(result.value_or(0.0), reading.toDouble());
    }
    return result;
}

QList<QVariantMap> linuxAccelerators(const QString& drmRoot) {
    static const QRegularExpression cardName(QStringLiteral("^card[0-9]+$"));
    QList<QVariantMap> accelerators;
    const QStringList cards = QDir(drmRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& card : cards) {
        // Connector entries such as card0-HDMI-A-1 sit in the same folder; the anchored pattern
        // leaves them out.
        if (!cardName.match(card).hasMatch())
            continue;
        QFile file(drmRoot + QLatin1Char('/') + card + QStringLiteral("/device/gpu_busy_percent"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qlonglong busy = file.read(64).trimmed().toLongLong(&ok);
        if (!ok)
            continue;
        accelerators.append(
            QVariantMap{{performanceStatisticsKey, QVariantMap{{deviceUtilisationKey, busy}}}});
    }
    return accelerators;
}

std::optional<double> sampleSystemGPUPercent(const QString& drmRoot) {
    return gpuPercentFromAccelerators(linuxAccelerators(drmRoot));
}

} // namespace tarnwell
