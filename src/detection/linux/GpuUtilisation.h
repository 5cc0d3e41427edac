#pragma once

#include <QString>

#include <optional>

namespace tarnwell {

// The machine's GPU utilisation in percent: the busiest of the graphics cards under the DRM class
// folder ("card" followed by digits; connectors such as card0-DP-1 are not cards) whose driver reports
// a whole number in device/gpu_busy_percent. Cards without one are skipped; a reading below 0 counts as
// 0. Absent when no card reports one. Tests point `drmRoot` at a folder of their own.
std::optional<double> sampleSystemGPUPercent(const QString& drmRoot = QStringLiteral("/sys/class/drm"));

} // namespace tarnwell
