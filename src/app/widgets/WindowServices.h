#pragma once

namespace tarnwell {

class BatteryPowerReading;
class FileRevealing;
class InstalledApplicationSource;
class LaunchAtLogin;
class UrlOpener;

class ActivityModel;
class AlertBadgeStore;
class Analytics;
class AppNavigation;
class AppPreferences;
class AppearanceController;
class BudgetController;
class Clock;
class CrashReporting;
class LastUsedStore;
class LocalDiagnosticsStore;
class MemoryGuardController;
class MemoryHistoryStore;
class ModelActionService;
class PlatformLayout;
class ReclaimableTotalSource;
class SampleIngestionCoordinator;
class SharedReclaimPlan;
class SystemMemoryReading;
class UpdaterController;
class UserDefaults;

// The long-lived objects a main-window screen may need, handed to the screen factory so each screen
// takes exactly the ones it uses as constructor arguments. All of them outlive every screen.
struct WindowServices {
    ActivityModel& activity;
    AppPreferences& prefs;
    AppNavigation& navigation;
    AlertBadgeStore& badges;
    UpdaterController& updater;
    SampleIngestionCoordinator& ingestion;
    ModelActionService& actionService;
    MemoryGuardController& memoryGuard;
    BudgetController& budget;
    // The analytics facade; screens that only report take it as AnalyticsTracking&.
    Analytics& analytics;
    const Clock& clock;
    UserDefaults& defaults;
    const PlatformLayout& layout;
    LocalDiagnosticsStore& diagnostics;
    CrashReporting& crashReporting;
    LastUsedStore& lastUsed;
    MemoryHistoryStore& memoryHistory;
    const SystemMemoryReading& systemMemory;
    AppearanceController& appearance;
    const ReclaimableTotalSource& reclaimable;
    // The reclaim plan of the latest sample, which the sidebar's total comes from too.
    SharedReclaimPlan& reclaimPlan;
    const BatteryPowerReading& power;
    UrlOpener& urlOpener;
    LaunchAtLogin& launchAtLogin;
    const InstalledApplicationSource& installedApplications;
    FileRevealing& revealer;
};

} // namespace tarnwell
