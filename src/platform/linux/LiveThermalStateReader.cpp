#include "platform/linux/LiveThermalStateReader.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace tarnwell {

namespace {

std::optional<QByteArray> readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(4096).trimmed();
}

std::optional<qint64> readInteger(const QString& path) {
    const auto text = readSmallFile(path);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

ThermalState stateForTripType(const QByteArray& type) {
    if (type == "critical" || type == "hot")
        return ThermalState::critical;
    if (type == "passive")
        return ThermalState::serious;
    if (type == "active")
        return ThermalState::fair;
    return ThermalState::nominal;
}

ThermalState zoneState(const QDir& zone) {
    if (readSmallFile(zone.filePath(QStringLiteral("mode"))) == QByteArray("disabled"))
        return ThermalState::nominal;
    const auto temperature = readInteger(zone.filePath(QStringLiteral("temp")));
    if (!temperature)
        return ThermalState::nominal;
    ThermalState worst = ThermalState::nominal;
    const QStringList trips =
        zone.entryList({QStringLiteral("trip_point_*_type")}, QDir::Files | QDir::System | QDir::Readable);
    for (const QString& typeFile : trips) {
        const QString prefix = typeFile.chopped(int(qstrlen("type")));
        const auto type = readSmallFile(zone.filePath(typeFile));
        const auto tripTemperature = readInteger(zone.filePath(prefix + QStringLiteral("temp")));
        // Unset trip points read as 0 or below on many machines; they mean nothing.
        if (!type || !tripTemperature || *tripTemperature <= 0 || *temperature < *tripTemperature)
            continue;
        worst = std::max(worst, stateForTripType(*type));
    }
    return worst;
}

} // namespace

LiveThermalStateReader::LiveThermalStateReader(QString root) : root_(std::move(root)) {}

ThermalState LiveThermalStateReader::thermalState() const {
    const QDir root(root_);
    ThermalState worst = ThermalState::nominal;
    // The zones under /sys/class/thermal are symbolic links into /sys/devices.
    const QStringList zones = root.entryList({QStringLiteral("thermal_zone*")},
                                             QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : zones)
        worst = std::max(worst, zoneState(QDir(root.filePath(name))));
    return worst;
}

} // namespace tarnwell
