#pragma once

#include "app/RootViewController.h"
#include "app/widgets/WindowServices.h"
#include "watchers/widgets/WarningBanner.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tarnwell {

class ScreenSwitch;
class SidebarModel;
class SidebarView;
class WarningBanner;

// The main window's content: the sidebar beside the screen switch (the sidebar left out on Settings),
// at most one warning banner in a band of its own above the screen, the onboarding over everything until
// it is completed,
// and the post-crash prompt. Thin over RootViewController; the window reports its showing and hiding.
class RootView : public QWidget {
    Q_OBJECT

public:
    // Builds the first-run flow for the onboarding's place; it calls `onComplete` when the user is done.
    using OnboardingFactory = std::function<QWidget*(std::function<void()> onComplete, QWidget* parent)>;

    RootView(const WindowServices& services, RootViewController& controller, SidebarModel& sidebarModel,
             QWidget* parent = nullptr);

    // Replaces the onboarding's stand-in (a welcome with one way through) by the real flow.
    void setOnboardingFactory(OnboardingFactory factory);

    SidebarView* sidebar() const { return sidebar_; }
    ScreenSwitch* screenSwitch() const { return switch_; }
    WarningBanner* banner() const { return banner_; }
    // The band above the screen that holds the banner; hidden without one.
    QWidget* bannerBand() const { return bannerBand_; }
    // The first-run flow while it is wanted; null from the moment it is completed, also while it fades out.
    QWidget* onboarding() const { return onboarding_; }
    // The completed flow while it fades out; null once it is gone.
    QWidget* leavingOnboarding() const { return leavingOnboarding_; }
    QWidget* postCrashPrompt() const { return postCrashPrompt_; }

    // The stand-in for the onboarding until the first-run flow exists.
    static QWidget* makeOnboardingStandIn(std::function<void()> onComplete, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateSidebar();
    void updateBanner();
    void updateOnboarding();
    // Fades `overlay` from `from` to `to` and then runs `done`, all at once where motion is reduced.
    void focusAfterOnboarding(QWidget* leaving);
    void fadeOnboarding(QWidget* overlay, qreal from, qreal to, std::function<void()> done);
    void showPostCrashPrompt();
    void placeOverlays();

    WindowServices services_;
    RootViewController& controller_;
    SidebarView* sidebar_;
    ScreenSwitch* switch_;
    QWidget* bannerBand_;
    QPointer<WarningBanner> banner_;
    QPointer<QWidget> onboarding_;
    QPointer<QWidget> leavingOnboarding_;
    QPointer<QWidget> postCrashPrompt_;
    OnboardingFactory onboardingFactory_;
};

} // namespace tarnwell
