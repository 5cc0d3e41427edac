#pragma once

#include "telemetry/analytics/AnalyticsTokens.h"

#include <array>
#include <optional>

namespace tarnwell {

// The pages of the first-run flow. The raw values are fixed; the cases in this order are every step.
enum class OnboardingStep { welcome = 0, permission = 1, scanning = 2, results = 3, menuBar = 4, empty = 5 };

inline constexpr std::array<OnboardingStep, 6> allOnboardingSteps{
    OnboardingStep::welcome, OnboardingStep::permission, OnboardingStep::scanning,
    OnboardingStep::results, OnboardingStep::menuBar,    OnboardingStep::empty};

// The step of a raw value; none outside 0..5.
std::optional<OnboardingStep> onboardingStepFromRawValue(int rawValue);

// The step as usage analytics names it. Analytics orders its last two cases the other way round, so
// the mapping goes by name, never by position.
AnalyticsOnboardingStep analyticsStep(OnboardingStep step);

} // namespace tarnwell
