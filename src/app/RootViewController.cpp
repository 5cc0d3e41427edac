#include "app/RootViewController.h"

#include "monitoring/ActivityModel.h"
#include "platform/UserDefaults.h"
#include "preferences/AppPreferences.h"
#include "telemetry/crash/CrashReporting.h"
#include "telemetry/crash/PostCrashPrompt.h"
#include "ui/AppNavigation.h"
#include "watchers/BudgetController.h"
#include "watchers/MemoryGuardController.h"

namespace tarnwell {

RootViewController::RootViewController(Services services, QObject* parent)
    : QObject(parent), services_(services), showsOnboarding_(!shell::isOnboardingCompleted(services.defaults)) {
    connect(&services_.budget, &BudgetController::activeWarningChanged, this, &RootViewController::bannerChanged);
    connect(&services_.memoryGuard, &MemoryGuardController::activeAssessmentChanged, this,
            &RootViewController::bannerChanged);
    connect(&services_.prefs, &AppPreferences::memoryGuardEnabledChanged, this, &RootViewController::bannerChanged);
    connect(&services_.navigation, &AppNavigation::selectionChanged, this, [this](Screen screen) {
        services_.crashReporting.breadcrumb(QStringLiteral("navigation"), rawValue(screen));
    });
    connect(&services_.prefs, &AppPreferences::appearanceChanged, this,
            [this] { Q_EMIT appearanceRequested(services_.prefs.appearance()); });
    connect(&services_.prefs, &AppPreferences::showInDockChanged, this,
            [this] { Q_EMIT taskbarEntryRequested(services_.prefs.showInDock()); });
}

shell::Banner RootViewController::banner() const {
    return shell::chooseBanner(showsOnboarding_, services_.prefs.memoryGuardEnabled(),
                               services_.memoryGuard.activeAssessment().state,
                               services_.budget.activeWarning().has_value());
}

void RootViewController::handleAppear() {
    if (windowShown_)
        return;
    windowShown_ = true;
    services_.activity.startSampling();
    services_.activity.beginForegroundSampling();
    Q_EMIT appearanceRequested(services_.prefs.appearance());
    Q_EMIT taskbarEntryRequested(services_.prefs.showInDock());
    if (services_.postCrashPrompt.shouldShow())
        Q_EMIT postCrashPromptRequested();
}

void RootViewController::handleDisappear() {
    if (!windowShown_)
        return;
    windowShown_ = false;
    services_.activity.endForegroundSampling();
}

void RootViewController::completeOnboarding() {
    services_.defaults.setValue(shell::onboardingCompletedKey, true);
    services_.navigation.setSelection(Screen::activity);
    if (!showsOnboarding_)
        return;
    showsOnboarding_ = false;
    Q_EMIT showsOnboardingChanged(false);
    Q_EMIT bannerChanged();
}

void RootViewController::sendCrashReportOnce() { services_.postCrashPrompt.sendOnce(); }
void RootViewController::enableCrashReports() { services_.postCrashPrompt.enable(); }
void RootViewController::dismissCrashPrompt() { services_.postCrashPrompt.notNow(); }
void RootViewController::neverAskAboutCrashes() { services_.postCrashPrompt.never(); }

} // namespace tarnwell
