#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarnwell {

// The busiest accelerator's utilisation from the property maps of the machine's accelerators. Each
// map's "PerformanceStatistics" map gives "Device Utilization %", or failing that "GPU Activity(%)";
// maps without a numeric reading are skipped. Absent when no accelerator gave one; never below 0.
std::optional<double> gpuPercentFromAccelerators(const QList<QVariantMap>& accelerators);

// The accelerators of a Linux machine in the form above: one map per graphics card under the DRM
// class folder ("card" followed by digits) whose driver reports device/gpu_busy_percent.
QList<QVariantMap> linuxAccelerators(const QString& drmRoot = QStringLiteral("/sys/class/drm"));

// The machine's GPU utilisation in percent, or absent when no card reports one.
std::optional<double> sampleSystemGPUPercent(const QString& drmRoot = QStringLiteral("/sys/class/drm"));

} // namespace tarnwell
