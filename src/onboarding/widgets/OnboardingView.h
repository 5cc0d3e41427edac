#pragma once

#include "onboarding/OnboardingFlowController.h"
#include "onboarding/OnboardingPermissionStep.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVariantAnimation;

namespace tarnwell {

class ActivityModel;
class AnalyticsTracking;
class AppPreferences;
class Clock;
class LaunchAtLogin;
class ModelFolderRoots;
class OnboardingTextButton;
class PlatformLayout;
class UrlOpener;

// What the first-run flow works with. Every reference must outlive the view.
struct OnboardingServices {
    ActivityModel& activity;
    AppPreferences& preferences;
    AnalyticsTracking& analytics;
    const Clock& clock;
    LaunchAtLogin& launchAtLogin;
    // Opens the web site from the empty-state page (live: DesktopUrlOpener).
    UrlOpener& urls;
    // The folders the permission page checks (live: the shell's LiveModelFolderRoots).
    const ModelFolderRoots& modelFolders;
    // The home folder, written "~" in listed paths.
    const PlatformLayout& layout;
    // Whether the desktop has a tray; empty means QSystemTrayIcon::isSystemTrayAvailable.
    std::function<bool()> isTrayAvailable = {};
    // The settle wait's timer; empty means LiveContinuousTimer.
    OnboardingFlowController::TimerFactory makeTimer = {};
    // How the permission page probes the folders; empty means on a worker thread.
    OnboardingPermissionStep::Prober probeFolders = {};
};

// The first-run flow as one view for the main window's onboarding place: a backdrop over the whole
// area, the current step's page centred on it, and "Skip setup" in the top trailing corner. Pages change
// with a short fade and slide from the trailing edge. The backdrop and "Skip setup" follow the window's
// colour scheme; the pages are always drawn in the light set.
//
// `onComplete` runs once, when the user finishes or skips; then finished() is emitted. The caller stores
// the first-run flag (onboarding::markCompleted) and removes the view.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    OnboardingView(const OnboardingServices& services, std::function<void()> onComplete, QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingFlowController& flow() { return *flow_; }
    QWidget* currentPage() const { return page_; }
    OnboardingTextButton* skipButton() const { return skip_; }
    bool isChangingPage() const;

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PageArea;

    QWidget* makePage(OnboardingStep step);
    void showStep(OnboardingStep step);
    void placePage();
    QPoint pageOrigin() const;
    // Gives the keyboard to the page's main button.
    void focusPage();

    OnboardingServices services_;
    OnboardingFlowController* flow_;
    std::unique_ptr<OnboardingPermissionStep> permission_;
    PageArea* area_;
    QPointer<QWidget> page_;
    OnboardingTextButton* skip_;
    QVariantAnimation* transition_ = nullptr;
};

} // namespace tarnwell
