#pragma once

#include <functional>

namespace tarnwell {

// Declared only: the analytics vocabulary clashes with the preference enumerations where both are seen.
class AnalyticsEvent;

// Where usage events go; the application passes the analytics facade's track.
using AnalyticsTrack = std::function<void(const AnalyticsEvent&)>;

} // namespace tarnwell
