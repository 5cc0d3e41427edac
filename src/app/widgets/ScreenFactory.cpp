/*
 * Makes the widget for a screen out of the window's services. One switch picks the class, and each
 * case passes on only the services that its screen takes; Settings gets a bundle of its own,
 * repacked by a helper. Nothing is kept between calls: asking twice for the same screen gives two
 * separate widgets. They are made without a parent, so the caller has to put each into a layout or
 * delete it.
 */
#include "app/widgets/ScreenFactory.h"

#include "app/widgets/WindowServices.h"
#include "screens/activity/widgets/ActivityScreen.h"
#include "screens/applications/widgets/ApplicationsScreen.h"
#include "screens/models/widgets/ModelsScreen.h"
#include "screens/reclaim/widgets/ReclaimScreen.h"
#include "screens/reports/widgets/ReportsScreen.h"
#include "settings/widgets/SettingsScreen.h"
#include "settings/widgets/SettingsServices.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/privacy/widgets/PrivacySettingsView.h"
#include "watchers/MemoryGuardController.h"

namespace tarnwell {

namespace {

SettingsServices settingsServices(const WindowServices& services) {
    // Filled by position: the order here must follow the one SettingsServices expects.
    SettingsServices settings{services.prefs,     services.navigation,    services.updater,
                              services.analytics, services.clock,         services.launchAtLogin,
                              services.installedApplications,             services.layout,
                              services.revealer,  services.urlOpener,     services.lastUsed};
    settings.activity = &services.activity;
    // The objects referred to live as long as the application; the struct handed in may not.
    settings.privacyControls = [&crashReporting = services.crashReporting, &analytics = services.analytics,
                                &diagnostics = services.diagnostics, &revealer = services.revealer](QWidget* dialogParent) {
        // Runs when the callback is called, not while the bundle is filled, because the parent for
        // dialogs is known only then.
        return PrivacySettingsView::liveServices(crashReporting, analytics, diagnostics, revealer, dialogParent);
    };
    return settings;
}

} // namespace

ScreenContent* makeScreenContent(Screen screen, const WindowServices& services) {
    switch (screen) {
    case Screen::activity:
        return new ActivityScreen(services.activity, services.prefs, services.power, services.memoryGuard,
                                  services.actionService, services.analytics, services.clock, services.urlOpener);
    case Screen::applications:
        return new ApplicationsScreen(services.activity, services.analytics, services.clock);
    case Screen::models:
        return new ModelsScreen(services.activity, services.actionService, services.analytics, services.clock,
                                services.urlOpener);
    case Screen::reports:
        return new ReportsScreen(services.memoryHistory, services.analytics);
    case Screen::settings:
        return new SettingsScreen(settingsServices(services));
    case Screen::reclaimSpace:
        return new ReclaimScreen(services.activity, services.actionService, services.analytics, services.clock,
                                 services.reclaimPlan);
    }
    // Reached only by a value that no case names, since each case returns. Without a default
    // label, a compiler that checks enum switches can point out a forgotten screen.
    return new PlaceholderScreenContent();
}

} // namespace tarnwell
