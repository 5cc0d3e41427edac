#pragma once

#include "app/ShellRules.h"

#include <QObject>

namespace tarnwell {

class ActivityModel;
class AppNavigation;
class AppPreferences;
class BudgetController;
class CrashReporting;
class MemoryGuardController;
class PostCrashPrompt;
class UserDefaults;

// The rules of the main window's root: the onboarding gate, the one banner above the screens, counting
// the window as a consumer of sampling while it is shown, a breadcrumb per screen change, the appearance
// and taskbar preferences, and the post-crash prompt with its four answers. The widgets show what it
// says and report the window's showing and hiding. Main thread.
class RootViewController : public QObject {
    Q_OBJECT

public:
    struct Services {
        ActivityModel& activity;
        AppPreferences& prefs;
        AppNavigation& navigation;
        UserDefaults& defaults;
        BudgetController& budget;
        MemoryGuardController& memoryGuard;
        CrashReporting& crashReporting;
        PostCrashPrompt& postCrashPrompt;
    };

    explicit RootViewController(Services services, QObject* parent = nullptr);

    bool showsOnboarding() const { return showsOnboarding_; }
    shell::Banner banner() const;
    bool isWindowShown() const { return windowShown_; }

    // The window came on screen (not a restore from the taskbar): starts sampling, counts the window as a
    // consumer, applies the appearance and taskbar preferences and decides on the post-crash prompt.
    void handleAppear();
    // The window went away (closed, not minimised).
    void handleDisappear();

    // The onboarding finished: the flag is stored, Activity selected and the gate opens.
    void completeOnboarding();

    // The post-crash prompt's answers.
    void sendCrashReportOnce();
    void enableCrashReports();
    void dismissCrashPrompt();
    void neverAskAboutCrashes();

Q_SIGNALS:
    void showsOnboardingChanged(bool shows);
    void bannerChanged();
    void postCrashPromptRequested();
    void appearanceRequested(tarnwell::AppearancePreference appearance);
    void taskbarEntryRequested(bool showInDock);

private:
    Services services_;
    bool showsOnboarding_;
    bool windowShown_ = false;
};

} // namespace tarnwell
