#include "onboarding/OnboardingMenuBarStep.h"

#include "preferences/AppPreferences.h"
#include "settings/GeneralPaneRules.h"

namespace tarnwell {

OnboardingMenuBarStep::OnboardingMenuBarStep(AppPreferences& preferences, LaunchAtLogin& launchAtLogin,
                                             QObject* parent)
    : QObject(parent), preferences_(preferences), launchAtLogin_(launchAtLogin) {}

void OnboardingMenuBarStep::setShown(bool shown) {
    if (!shown) {
        disconnect(watch_);
        watch_ = {};
        return;
    }
    if (watch_)
        return;
    watch_ = connect(&preferences_, &AppPreferences::launchAtLoginChanged, this, [this](bool enabled) {
        std::optional<QString> problem = generalpane::applyLaunchAtLogin(enabled, launchAtLogin_, preferences_);
        // Going back to off after a refusal succeeds and must not hide the reason.
        if (!problem && !enabled && problem_)
            return;
        if (problem != problem_) {
            problem_ = std::move(problem);
            Q_EMIT launchAtLoginProblemChanged();
        }
    });
}

} // namespace tarnwell
