#pragma once

#include "onboarding/widgets/OnboardingBlocks.h"

#include <functional>

namespace tarnwell {

class UrlOpener;

// After a first scan that found nothing: says so, promises to keep watching, links to the list of
// supported apps on the web site (any number of times; the page stays) and ends the onboarding.
class OnboardingEmptyView : public OnboardingCard {
    Q_OBJECT
public:
    OnboardingEmptyView(UrlOpener& urls, std::function<void()> onFinish, QWidget* parent = nullptr);
    OnboardingButton* supportedAppsButton() const { return supportedApps_; }
    OnboardingButton* finishButton() const { return finish_; }
    OnboardingText* explanation() const { return explanation_; }

private:
    OnboardingButton* supportedApps_;
    OnboardingButton* finish_;
    OnboardingText* explanation_;
};

} // namespace tarnwell
