#include "preferences/AppPreferences.h"

#include "preferences/PreferenceDecoding.h"
#include "preferences/PreferenceKeys.h"

#include <algorithm>

namespace tarnwell {

namespace {

// The stored form of each kind of setting: Booleans and integers keep their kind, enumerations are their
// case names, lists and the source set are arrays of strings.
QVariant storedForm(bool value) {
    return QVariant(value);
}
QVariant storedForm(qint64 value) {
    return QVariant(qlonglong(value));
}
QVariant storedForm(const QStringList& value) {
    return QVariant(value);
}
QVariant storedForm(const DetectionSourceSet& value) {
    return QVariant(value.rawValues());
}
template <typename E> QVariant storedForm(E value) requires std::is_enum_v<E> {
    return QVariant(rawValue(value));
}

constexpr qint64 minimumSamplingInterval = 10;
constexpr qint64 maximumSamplingInterval = 300;
constexpr qint64 minimumRamBudgetCeilingGB = 1;
constexpr qint64 maximumRamBudgetCeilingGB = 512;

} // namespace

AppPreferences::AppPreferences(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    launchAtLogin_ = readBoolean(defaults_, prefkeys::launchAtLogin, false);
    showInMenuBar_ = readBoolean(defaults_, prefkeys::showInMenuBar, true);
    showInDock_ = readBoolean(defaults_, prefkeys::showInDock, true);
    menuBarDisplayMode_ = readPreferenceEnum<MenuBarDisplayMode>(defaults_, prefkeys::menuBarDisplayMode);
    appearance_ = readPreferenceEnum<AppearancePreference>(defaults_, prefkeys::appearance);
    updateCadence_ = readPreferenceEnum<UpdateCadence>(defaults_, prefkeys::updateCadence);
    samplingIntervalSeconds_ = readInteger(defaults_, prefkeys::samplingIntervalSeconds, 10);
    monitorOnBattery_ = readBoolean(defaults_, prefkeys::monitorOnBattery, true);
    backgroundScanning_ = readBoolean(defaults_, prefkeys::backgroundScanning, true);
    sampleGPUAndANE_ = readBoolean(defaults_, prefkeys::sampleGPUAndANE, true);
    measureTokensPerSecond_ = readBoolean(defaults_, prefkeys::measureTokensPerSecond, false);
    pauseWhenIdle_ = readBoolean(defaults_, prefkeys::pauseWhenIdle, false);
    idleThresholdMinutes_ = readInteger(defaults_, prefkeys::idleThresholdMinutes, 5);
    enabledDetectionSources_ = readEnabledSources(defaults_);
    watchedFolderPaths_ = readStringList(defaults_, prefkeys::watchedFolderPaths);
    ignoredApplications_ = readStringList(defaults_, prefkeys::ignoredApplications);
    minModelSize_ = readPreferenceEnum<MinModelSize>(defaults_, prefkeys::minModelSize);
    alertsMasterEnabled_ = readBoolean(defaults_, prefkeys::alertsMasterEnabled, false);
    alertBackgroundLoadEnabled_ = readBoolean(defaults_, prefkeys::alertBackgroundLoadEnabled, true);
    alertIdleModelEnabled_ = readBoolean(defaults_, prefkeys::alertIdleModelEnabled, true);
    alertIdleModelMinutes_ = readInteger(defaults_, prefkeys::alertIdleModelMinutes, 10);
    alertDelivery_ = readPreferenceEnum<AlertDelivery>(defaults_, prefkeys::alertDelivery);
    quietHoursEnabled_ = readBoolean(defaults_, prefkeys::quietHoursEnabled, false);
    quietHoursStartMinutes_ = readInteger(defaults_, prefkeys::quietHoursStartMinutes, 1320);
    quietHoursEndMinutes_ = readInteger(defaults_, prefkeys::quietHoursEndMinutes, 480);
    memoryGuardEnabled_ = readBoolean(defaults_, prefkeys::memoryGuardEnabled, false);
    memoryGuardAlertsEnabled_ = readBoolean(defaults_, prefkeys::memoryGuardAlertsEnabled, true);
    memoryGuardAutoUnloadEnabled_ = readBoolean(defaults_, prefkeys::memoryGuardAutoUnloadEnabled, false);
    menuBarClickBehaviour_ =
        readPreferenceEnum<MenuBarClickBehaviour>(defaults_, prefkeys::menuBarClickBehaviour);
    menuBarMaxRows_ = readInteger(defaults_, prefkeys::menuBarMaxRows, 8);
    menuBarShowRunningApps_ = readBoolean(defaults_, prefkeys::menuBarShowRunningApps, true);
    menuBarShowLoadedModels_ = readBoolean(defaults_, prefkeys::menuBarShowLoadedModels, true);
    menuBarShowMemorySummary_ = readBoolean(defaults_, prefkeys::menuBarShowMemorySummary, true);
    menuBarShowMiniGraph_ = readBoolean(defaults_, prefkeys::menuBarShowMiniGraph, true);
    menuBarShowQuickToggles_ = readBoolean(defaults_, prefkeys::menuBarShowQuickToggles, true);
    menuBarShowReclaimShortcut_ = readBoolean(defaults_, prefkeys::menuBarShowReclaimShortcut, true);
    ramBudgetWarningEnabled_ = readBoolean(defaults_, prefkeys::ramBudgetWarningEnabled, false);
    ramBudgetCeilingGB_ = readInteger(defaults_, prefkeys::ramBudgetCeilingGB, 16);
    batterySaverEnabled_ = readBoolean(defaults_, prefkeys::batterySaverEnabled, false);
    neverRunAfterDays_ = readInteger(defaults_, prefkeys::neverRunAfterDays, 90);
    unusedThresholdDays_ = readInteger(defaults_, prefkeys::unusedThresholdDays, 90);
    deletionBehaviour_ = readPreferenceEnum<DeletionBehaviour>(defaults_, prefkeys::deletionBehaviour);
    customModelFolderPaths_ = readStringList(defaults_, prefkeys::customModelFolderPaths);
    usageStatisticsEnabled_ = readBoolean(defaults_, prefkeys::usageStatisticsEnabled, false);
    registryUpdatesEnabled_ = readBoolean(defaults_, prefkeys::registryUpdatesEnabled, true);
    historyRetention_ = readPreferenceEnum<RetentionPeriod>(defaults_, prefkeys::historyRetention);

    const qint64 interval =
        std::clamp(samplingIntervalSeconds_, minimumSamplingInterval, maximumSamplingInterval);
    if (interval != samplingIntervalSeconds_) {
        samplingIntervalSeconds_ = interval;
        defaults_.setValue(prefkeys::samplingIntervalSeconds, storedForm(interval));
    }

    if (!showInMenuBar_ && !showInDock_) {
        showInDock_ = true;
        defaults_.setValue(prefkeys::showInDock, storedForm(true));
    }
}

template <typename T, typename Signal>
void AppPreferences::assign(T& held, T value, QLatin1StringView key, Signal changed) {
    const bool isChange = !(held == value);
    held = std::move(value);
    defaults_.setValue(key, storedForm(held));
    if (isChange)
        Q_EMIT(this->*changed)(held);
}

void AppPreferences::setLaunchAtLogin(bool value) {
    assign(launchAtLogin_, value, prefkeys::launchAtLogin, &AppPreferences::launchAtLoginChanged);
}

void AppPreferences::setShowInMenuBar(bool value) {
    assign(showInMenuBar_, value, prefkeys::showInMenuBar, &AppPreferences::showInMenuBarChanged);
    if (!showInMenuBar_ && !showInDock_)
        setShowInDock(true);
}

void AppPreferences::setShowInDock(bool value) {
    assign(showInDock_, value, prefkeys::showInDock, &AppPreferences::showInDockChanged);
    if (!showInDock_ && !showInMenuBar_)
        setShowInMenuBar(true);
}

void AppPreferences::setMenuBarDisplayMode(MenuBarDisplayMode value) {
    assign(menuBarDisplayMode_, value, prefkeys::menuBarDisplayMode,
           &AppPreferences::menuBarDisplayModeChanged);
}

void AppPreferences::setAppearance(AppearancePreference value) {
    assign(appearance_, value, prefkeys::appearance, &AppPreferences::appearanceChanged);
}

void AppPreferences::setUpdateCadence(UpdateCadence value) {
    assign(updateCadence_, value, prefkeys::updateCadence, &AppPreferences::updateCadenceChanged);
}

void AppPreferences::setSamplingIntervalSeconds(qint64 value) {
    assign(samplingIntervalSeconds_, std::clamp(value, minimumSamplingInterval, maximumSamplingInterval),
           prefkeys::samplingIntervalSeconds, &AppPreferences::samplingIntervalSecondsChanged);
}

void AppPreferences::setMonitorOnBattery(bool value) {
    assign(monitorOnBattery_, value, prefkeys::monitorOnBattery, &AppPreferences::monitorOnBatteryChanged);
}

void AppPreferences::setBackgroundScanning(bool value) {
    assign(backgroundScanning_, value, prefkeys::backgroundScanning,
           &AppPreferences::backgroundScanningChanged);
}

void AppPreferences::setSampleGPUAndANE(bool value) {
    assign(sampleGPUAndANE_, value, prefkeys::sampleGPUAndANE, &AppPreferences::sampleGPUAndANEChanged);
}

void AppPreferences::setMeasureTokensPerSecond(bool value) {
    assign(measureTokensPerSecond_, value, prefkeys::measureTokensPerSecond,
           &AppPreferences::measureTokensPerSecondChanged);
}

void AppPreferences::setPauseWhenIdle(bool value) {
    assign(pauseWhenIdle_, value, prefkeys::pauseWhenIdle, &AppPreferences::pauseWhenIdleChanged);
}

void AppPreferences::setIdleThresholdMinutes(qint64 value) {
    assign(idleThresholdMinutes_, value, prefkeys::idleThresholdMinutes,
           &AppPreferences::idleThresholdMinutesChanged);
}

void AppPreferences::setEnabledDetectionSources(DetectionSourceSet value) {
    assign(enabledDetectionSources_, value, prefkeys::enabledDetectionSources,
           &AppPreferences::enabledDetectionSourcesChanged);
}

void AppPreferences::setWatchedFolderPaths(const QStringList& value) {
    assign(watchedFolderPaths_, value, prefkeys::watchedFolderPaths,
           &AppPreferences::watchedFolderPathsChanged);
}

void AppPreferences::setIgnoredApplications(const QStringList& value) {
    assign(ignoredApplications_, value, prefkeys::ignoredApplications,
           &AppPreferences::ignoredApplicationsChanged);
}

void AppPreferences::setMinModelSize(MinModelSize value) {
    assign(minModelSize_, value, prefkeys::minModelSize, &AppPreferences::minModelSizeChanged);
}

void AppPreferences::setAlertsMasterEnabled(bool value) {
    assign(alertsMasterEnabled_, value, prefkeys::alertsMasterEnabled,
           &AppPreferences::alertsMasterEnabledChanged);
}

void AppPreferences::setAlertBackgroundLoadEnabled(bool value) {
    assign(alertBackgroundLoadEnabled_, value, prefkeys::alertBackgroundLoadEnabled,
           &AppPreferences::alertBackgroundLoadEnabledChanged);
}

void AppPreferences::setAlertIdleModelEnabled(bool value) {
    assign(alertIdleModelEnabled_, value, prefkeys::alertIdleModelEnabled,
           &AppPreferences::alertIdleModelEnabledChanged);
}

void AppPreferences::setAlertIdleModelMinutes(qint64 value) {
    assign(alertIdleModelMinutes_, value, prefkeys::alertIdleModelMinutes,
           &AppPreferences::alertIdleModelMinutesChanged);
}

void AppPreferences::setAlertDelivery(AlertDelivery value) {
    assign(alertDelivery_, value, prefkeys::alertDelivery, &AppPreferences::alertDeliveryChanged);
}

void AppPreferences::setQuietHoursEnabled(bool value) {
    assign(quietHoursEnabled_, value, prefkeys::quietHoursEnabled, &AppPreferences::quietHoursEnabledChanged);
}

void AppPreferences::setQuietHoursStartMinutes(qint64 value) {
    assign(quietHoursStartMinutes_, value, prefkeys::quietHoursStartMinutes,
           &AppPreferences::quietHoursStartMinutesChanged);
}

void AppPreferences::setQuietHoursEndMinutes(qint64 value) {
    assign(quietHoursEndMinutes_, value, prefkeys::quietHoursEndMinutes,
           &AppPreferences::quietHoursEndMinutesChanged);
}

void AppPreferences::setMemoryGuardEnabled(bool value) {
    assign(memoryGuardEnabled_, value, prefkeys::memoryGuardEnabled,
           &AppPreferences::memoryGuardEnabledChanged);
}

void AppPreferences::setMemoryGuardAlertsEnabled(bool value) {
    assign(memoryGuardAlertsEnabled_, value, prefkeys::memoryGuardAlertsEnabled,
           &AppPreferences::memoryGuardAlertsEnabledChanged);
}

void AppPreferences::setMemoryGuardAutoUnloadEnabled(bool value) {
    assign(memoryGuardAutoUnloadEnabled_, value, prefkeys::memoryGuardAutoUnloadEnabled,
           &AppPreferences::memoryGuardAutoUnloadEnabledChanged);
}

void AppPreferences::setMenuBarMaxRows(qint64 value) {
    assign(menuBarMaxRows_, value, prefkeys::menuBarMaxRows, &AppPreferences::menuBarMaxRowsChanged);
}

void AppPreferences::setMenuBarShowLoadedModels(bool value) {
    assign(menuBarShowLoadedModels_, value, prefkeys::menuBarShowLoadedModels,
           &AppPreferences::menuBarShowLoadedModelsChanged);
}

void AppPreferences::setMenuBarShowMemorySummary(bool value) {
    assign(menuBarShowMemorySummary_, value, prefkeys::menuBarShowMemorySummary,
           &AppPreferences::menuBarShowMemorySummaryChanged);
}

void AppPreferences::setMenuBarShowQuickToggles(bool value) {
    assign(menuBarShowQuickToggles_, value, prefkeys::menuBarShowQuickToggles,
           &AppPreferences::menuBarShowQuickTogglesChanged);
}

void AppPreferences::setMenuBarShowReclaimShortcut(bool value) {
    assign(menuBarShowReclaimShortcut_, value, prefkeys::menuBarShowReclaimShortcut,
           &AppPreferences::menuBarShowReclaimShortcutChanged);
}

void AppPreferences::setRamBudgetWarningEnabled(bool value) {
    assign(ramBudgetWarningEnabled_, value, prefkeys::ramBudgetWarningEnabled,
           &AppPreferences::ramBudgetWarningEnabledChanged);
}

void AppPreferences::setRamBudgetCeilingGB(qint64 value) {
    assign(ramBudgetCeilingGB_, std::clamp(value, minimumRamBudgetCeilingGB, maximumRamBudgetCeilingGB),
           prefkeys::ramBudgetCeilingGB, &AppPreferences::ramBudgetCeilingGBChanged);
}

void AppPreferences::setBatterySaverEnabled(bool value) {
    assign(batterySaverEnabled_, value, prefkeys::batterySaverEnabled,
           &AppPreferences::batterySaverEnabledChanged);
}

void AppPreferences::setNeverRunAfterDays(qint64 value) {
    assign(neverRunAfterDays_, value, prefkeys::neverRunAfterDays, &AppPreferences::neverRunAfterDaysChanged);
}

void AppPreferences::setUnusedThresholdDays(qint64 value) {
    assign(unusedThresholdDays_, value, prefkeys::unusedThresholdDays,
           &AppPreferences::unusedThresholdDaysChanged);
}

void AppPreferences::setDeletionBehaviour(DeletionBehaviour value) {
    assign(deletionBehaviour_, value, prefkeys::deletionBehaviour, &AppPreferences::deletionBehaviourChanged);
}

void AppPreferences::setCustomModelFolderPaths(const QStringList& value) {
    assign(customModelFolderPaths_, value, prefkeys::customModelFolderPaths,
           &AppPreferences::customModelFolderPathsChanged);
}

void AppPreferences::setRegistryUpdatesEnabled(bool value) {
    assign(registryUpdatesEnabled_, value, prefkeys::registryUpdatesEnabled,
           &AppPreferences::registryUpdatesEnabledChanged);
}

void AppPreferences::setHistoryRetention(RetentionPeriod value) {
    assign(historyRetention_, value, prefkeys::historyRetention, &AppPreferences::historyRetentionChanged);
}

} // namespace tarnwell
