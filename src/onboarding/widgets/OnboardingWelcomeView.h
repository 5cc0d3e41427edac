#pragma once

#include "onboarding/widgets/OnboardingBlocks.h"

#include <functional>

namespace tarnwell {

// The first page: the brand tile, a greeting, what Tarnwell is for, and "Get started".
class OnboardingWelcomeView : public OnboardingCard {
    Q_OBJECT
public:
    explicit OnboardingWelcomeView(std::function<void()> onGetStarted, QWidget* parent = nullptr);
    OnboardingButton* getStartedButton() const { return getStarted_; }

private:
    OnboardingButton* getStarted_;
};

// The welcome page's tile: an accent gradient square with the glyph in white and a small shadow.
class OnboardingBrandTile : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingBrandTile(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SoftShadow shadow_;
};

} // namespace tarnwell
