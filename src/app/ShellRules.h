#pragma once

#include "preferences/PreferenceEnums.h"
#include "telemetry/analytics/AnalyticsTokens.h"
#include "ui/Palette.h"
#include "ui/Screen.h"
#include "watchers/MemoryGuard.h"

#include <QMargins>
#include <QSize>
#include <QString>

#include <optional>

namespace tarnwell {

class UserDefaults;

// The small decisions of the main window's shell, kept apart from the widgets so they can be tested
// as tables.
namespace shell {

// The first-run flag: the onboarding covers the window until it holds true.
inline const QString onboardingCompletedKey = QStringLiteral("onboarding.completed");

// Only a stored Boolean true counts; an absent key or any other value means not completed.
bool isOnboardingCompleted(const UserDefaults& defaults);

// The one banner above the screens, if any.
enum class Banner { none, memoryGuard, budget };

// The guard's banner while the guard is on and warns (warning or critical), else the budget's banner
// while a budget warning stands; nothing while the onboarding covers the window.
Banner chooseBanner(bool onboardingShown, bool memoryGuardEnabled, MemoryGuardState guardState,
                    bool budgetWarningActive);

// The screen as the analytics vocabulary names it (Reclaim Space reports as "reclaim").
AnalyticsScreen analyticsScreen(Screen screen);

// Settings draws its own header; every other screen sits in the common frame.
bool drawsOwnHeader(Screen screen);

// The user's appearance choice as a colour scheme override; none follows the desktop.
std::optional<ColorScheme> appearanceOverride(AppearancePreference preference);

// Whether the main window keeps its taskbar entry. Turning the taskbar entry off is honoured only while
// the tray icon is there, so the application never loses its last way back to the window.
bool keepsTaskbarEntry(bool showInDock, bool trayPresent);

// Without a tray icon the window is the only way in, so closing it ends the program.
bool quitsWhenWindowCloses(bool trayPresent);

// The main window's sizes on a screen whose free area (the screen less its panels, in the window's
// points) is `available`, for a window manager that draws `frame` around the window (title bar and
// borders; none where it is not known yet): the window with its frame fits inside the free area.
struct WindowSizes {
    // What it opens at: `preferred`, no larger than what fits.
    QSize initial;
    // What it cannot be made smaller than: the design's minimum, unless what fits is smaller still, so
    // every part of the window can always be brought on screen.
    QSize minimum;
};
// An empty `available` (no screen known) gives the sizes themselves.
WindowSizes windowSizes(QSize preferred, QSize minimum, QSize available, QMargins frame = {});

} // namespace shell
} // namespace tarnwell
