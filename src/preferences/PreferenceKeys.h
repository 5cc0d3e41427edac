#pragma once

#include <QLatin1StringView>

// The user-defaults keys of every preference. The preference store reads each once and writes it on
// every set; the detection engine, the memory guard and the reclaim planner read some of them straight
// from the user defaults off the main thread, so these names, the kinds written under them and the
// decoding in PreferenceDecoding.h are shared with them.
namespace tarnwell::prefkeys {

using Key = QLatin1StringView;

// General
inline constexpr Key launchAtLogin{"pref.general.launchAtLogin"};
inline constexpr Key showInMenuBar{"pref.general.showInMenuBar"};
inline constexpr Key showInDock{"pref.general.showInDock"};
inline constexpr Key menuBarDisplayMode{"pref.general.menuBarDisplayMode"};
inline constexpr Key appearance{"pref.general.appearance"};
inline constexpr Key updateCadence{"pref.general.updateCadence"};

// Monitoring
inline constexpr Key samplingIntervalSeconds{"pref.monitoring.samplingIntervalSeconds"};
inline constexpr Key monitorOnBattery{"pref.monitoring.monitorOnBattery"};
inline constexpr Key backgroundScanning{"pref.monitoring.backgroundScanning"};
inline constexpr Key sampleGPUAndANE{"pref.monitoring.sampleGPUAndANE"};
inline constexpr Key measureTokensPerSecond{"pref.monitoring.measureTokensPerSecond"};
inline constexpr Key pauseWhenIdle{"pref.monitoring.pauseWhenIdle"};
inline constexpr Key idleThresholdMinutes{"pref.monitoring.idleThresholdMinutes"};

// Detection
inline constexpr Key enabledDetectionSources{"pref.detection.enabledSources"};
inline constexpr Key watchedFolderPaths{"pref.detection.watchedFolderPaths"};
inline constexpr Key ignoredApplications{"pref.detection.ignoredApplications"};
inline constexpr Key minModelSize{"pref.detection.minModelSize"};

// Alerts
inline constexpr Key alertsMasterEnabled{"pref.alerts.masterEnabled"};
inline constexpr Key alertBackgroundLoadEnabled{"pref.alerts.backgroundLoadEnabled"};
inline constexpr Key alertIdleModelEnabled{"pref.alerts.idleModelEnabled"};
inline constexpr Key alertIdleModelMinutes{"pref.alerts.idleModelMinutes"};
inline constexpr Key alertDelivery{"pref.alerts.delivery"};
inline constexpr Key quietHoursEnabled{"pref.alerts.quietHoursEnabled"};
inline constexpr Key quietHoursStartMinutes{"pref.alerts.quietHoursStartMinutes"};
inline constexpr Key quietHoursEndMinutes{"pref.alerts.quietHoursEndMinutes"};

// Memory guard
inline constexpr Key memoryGuardEnabled{"pref.guard.enabled"};
inline constexpr Key memoryGuardAlertsEnabled{"pref.guard.alertsEnabled"};
inline constexpr Key memoryGuardAutoUnloadEnabled{"pref.guard.autoUnloadEnabled"};

// Menu bar
inline constexpr Key menuBarClickBehaviour{"pref.menuBar.clickBehaviour"};
inline constexpr Key menuBarMaxRows{"pref.menuBar.maxRows"};
inline constexpr Key menuBarShowRunningApps{"pref.menuBar.showRunningApps"};
inline constexpr Key menuBarShowLoadedModels{"pref.menuBar.showLoadedModels"};
inline constexpr Key menuBarShowMemorySummary{"pref.menuBar.showMemorySummary"};
inline constexpr Key menuBarShowMiniGraph{"pref.menuBar.showMiniGraph"};
inline constexpr Key menuBarShowQuickToggles{"pref.menuBar.showQuickToggles"};
inline constexpr Key menuBarShowReclaimShortcut{"pref.menuBar.showReclaimShortcut"};

// Advanced
inline constexpr Key ramBudgetWarningEnabled{"pref.advanced.ramBudgetWarningEnabled"};
inline constexpr Key ramBudgetCeilingGB{"pref.advanced.ramBudgetCeilingGB"};
inline constexpr Key batterySaverEnabled{"pref.advanced.batterySaverEnabled"};

// Storage
inline constexpr Key neverRunAfterDays{"pref.storage.neverRunAfterDays"};
inline constexpr Key unusedThresholdDays{"pref.storage.unusedThresholdDays"};
inline constexpr Key deletionBehaviour{"pref.storage.deletionBehaviour"};
inline constexpr Key customModelFolderPaths{"pref.storage.customModelFolderPaths"};
// Model ids the reclaim planner never proposes. No setting holds it and nothing writes it; the planner
// reads it with readStringList.
inline constexpr Key protectedModelIDs{"pref.storage.protectedModelIDs"};

// Privacy
inline constexpr Key usageStatisticsEnabled{"pref.privacy.usageStatisticsEnabled"};
inline constexpr Key registryUpdatesEnabled{"pref.privacy.registryUpdatesEnabled"};
inline constexpr Key historyRetention{"pref.privacy.historyRetention"};

} // namespace tarnwell::prefkeys
