#include "app/ShellRules.h"

#include "platform/UserDefaults.h"

#include <QVariant>

namespace tarnwell::shell {

bool isOnboardingCompleted(const UserDefaults& defaults) {
    const QVariant stored = defaults.value(onboardingCompletedKey);
    return stored.typeId() == QMetaType::Bool && stored.toBool();
}

Banner chooseBanner(bool onboardingShown, bool memoryGuardEnabled, MemoryGuardState guardState,
                    bool budgetWarningActive) {
    if (onboardingShown)
        return Banner::none;
    const bool guardWarns = guardState == MemoryGuardState::warning || guardState == MemoryGuardState::critical;
    if (memoryGuardEnabled && guardWarns)
        return Banner::memoryGuard;
    if (budgetWarningActive)
        return Banner::budget;
    return Banner::none;
}

AnalyticsScreen analyticsScreen(Screen screen) {
    switch (screen) {
    case Screen::activity:
        return AnalyticsScreen::activity;
    case Screen::applications:
        return AnalyticsScreen::applications;
    case Screen::models:
        return AnalyticsScreen::models;
    case Screen::reclaimSpace:
        return AnalyticsScreen::reclaim;
    case Screen::reports:
        return AnalyticsScreen::reports;
    case Screen::settings:
        return AnalyticsScreen::settings;
    }
    return AnalyticsScreen::activity;
}

bool drawsOwnHeader(Screen screen) { return screen == Screen::settings; }

std::optional<ColorScheme> appearanceOverride(AppearancePreference preference) {
    switch (preference) {
    case AppearancePreference::light:
        return ColorScheme::light;
    case AppearancePreference::dark:
        return ColorScheme::dark;
    case AppearancePreference::system:
        break;
    }
    return std::nullopt;
}

bool keepsTaskbarEntry(bool showInDock, bool trayPresent) { return showInDock || !trayPresent; }

bool quitsWhenWindowCloses(bool trayPresent) { return !trayPresent; }

WindowSizes windowSizes(QSize preferred, QSize minimum, QSize available, QMargins frame) {
    if (available.isEmpty())
        return {preferred.expandedTo(minimum), minimum};
    const QSize fits = available.shrunkBy(frame).expandedTo(QSize(1, 1));
    const QSize floor = minimum.boundedTo(fits);
    return {preferred.expandedTo(floor).boundedTo(fits), floor};
}

} // namespace tarnwell::shell
