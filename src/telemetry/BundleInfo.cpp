/*
 * Gives access to the values set at build time, made once on first use and shared from then on.
 */
#include "telemetry/BundleInfo.h"

namespace tarnwell {

BundleInfo makeBuildBundleInfo(); // BuildSettings.cpp, generated at configure time

const BundleInfo& BundleInfo::fromBuild() {
    static const BundleInfo info = makeBuildBundleInfo();
    return info;
}

QString BundleInfo::trimmed(const std::optional<QString>& value) {
    return value ? value->trimmed() : QString();
}

// Only an absent value is replaced; a present but empty text is returned as it is.
QString BundleInfo::shortVersionOr(const QString& missing) const {
    return shortVersion ? *shortVersion : missing;
}

QString BundleInfo::buildNumberOr(const QString& missing) const {
    return buildNumber ? *buildNumber : missing;
}

} // namespace tarnwell
