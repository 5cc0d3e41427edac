#include "app/ScreenFactory.h"

#include "app/WindowServices.h"
#include "screens/activity/widgets/ActivityScreen.h"
#include "screens/activity/widgets/ApplicationsScreen.h"
#include "screens/models/widgets/ModelsScreen.h"
#include "screens/reclaim/widgets/ReportsScreen.h"
#include "settings/widgets/SettingsScreen.h"
#include "settings/widgets/SettingsServices.h"
#include "telemetry/Analytics.h"
#include "watchers/MemoryGuardController.h"

namespace tarnwell {

namespace {

SettingsServices settingsServices(const WindowServices& services) {
    return SettingsServices{services.prefs,          services.navigation, services.updater,
                            services.analytics,      services.clock,      services.launchAtLogin,
                            services.installedApplications, services.layout};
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
        break;
    }
    return new PlaceholderScreenContent();
}

} // namespace tarnwell
