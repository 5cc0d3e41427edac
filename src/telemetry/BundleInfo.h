#pragma once

#include <QString>

#include <optional>

namespace tarnwell {

// The build-time settings that the application carries with it: its version texts, the analytics
// project key and host, and the crash-report endpoint. On Linux they come from CMake cache variables
// (TARNWELL_ANALYTICS_API_KEY, TARNWELL_ANALYTICS_HOST, TARNWELL_CRASH_REPORTING_DSN,
// TARNWELL_BUILD_NUMBER); the key and the endpoint are empty by default, which switches sending off.
// The key and the endpoint are secrets of the build: never log or show them.
struct BundleInfo {
    // Absent means the build carries no such value.
    std::optional<QString> shortVersion;
    std::optional<QString> buildNumber;
    std::optional<QString> analyticsAPIKey;
    std::optional<QString> analyticsHost;
    std::optional<QString> crashReportingDSN;

    // The values this program was built with.
    static const BundleInfo& fromBuild();

    // A value trimmed of white space and line breaks at both ends; "" when absent.
    static QString trimmed(const std::optional<QString>& value);
    // The version texts with a stand-in for a missing value ("0" for analytics and the release name,
    // "?" for the crash marker).
    QString shortVersionOr(const QString& missing) const;
    QString buildNumberOr(const QString& missing) const;
};

} // namespace tarnwell
