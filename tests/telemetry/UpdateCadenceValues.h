#pragma once

// The cadence values for tests that also include the analytics vocabulary, which cannot share a
// translation unit with the preference enumerations.
namespace tarnwell {
enum class UpdateCadence;
namespace testing {
UpdateCadence automaticCadence();
UpdateCadence weeklyCadence();
UpdateCadence neverCadence();
} // namespace testing
} // namespace tarnwell
