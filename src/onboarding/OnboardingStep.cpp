#include "onboarding/OnboardingStep.h"

namespace tarnwell {

std::optional<OnboardingStep> onboardingStepFromRawValue(int rawValue) {
    if (rawValue < 0 || rawValue >= int(allOnboardingSteps.size()))
        return std::nullopt;
    return OnboardingStep(rawValue);
}

AnalyticsOnboardingStep analyticsStep(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::welcome:
        return AnalyticsOnboardingStep::welcome;
    case OnboardingStep::permission:
        return AnalyticsOnboardingStep::permission;
    case OnboardingStep::scanning:
        return AnalyticsOnboardingStep::scanning;
    case OnboardingStep::results:
        return AnalyticsOnboardingStep::results;
    case OnboardingStep::menuBar:
        return AnalyticsOnboardingStep::menuBar;
    case OnboardingStep::empty:
        return AnalyticsOnboardingStep::empty;
    }
    Q_UNREACHABLE();
}

} // namespace tarnwell
