#pragma once

#include "telemetry/analytics/AnalyticsValue.h"

#include <QString>

#include <optional>

namespace tarnwell {

// Makes analytics property values safe to send: paths, model names, e-mail addresses and file names
// are replaced, and whatever is still unsafe afterwards, or too long, is dropped. Values the usage
// vocabulary itself defines (token values such as "llama_cpp" or "whisperCpp") are sent unchanged:
// only free text is scrubbed. Lengths count characters as the user sees them (grapheme clusters).
class AnalyticsPropertyScrubber {
public:
    static constexpr int maxValueLength = 120;
    static constexpr int maxKeyLength = 64;

    static std::optional<QString> scrub(const QString& text);
    static bool isUnsafe(const QString& text);
    static AnalyticsProperties scrubProperties(const AnalyticsProperties& properties);

    static int characterCount(const QString& text);
};

} // namespace tarnwell
