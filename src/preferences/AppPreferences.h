/*
 * Keeps the user's settings in memory as typed members and offers the settable ones as Qt
 * properties, each with a getter, a setter and a change signal. The constructor fills the members
 * from the UserDefaults it is given, and the getters then answer from memory without going back to
 * the store. A set runs the other way, from the setter through the held member and the stored key
 * to the listeners of the signal. A few settings are tied to a range or to each other, so the
 * value held after a set can differ from the one passed in.
 */
#pragma once

#include "platform/UserDefaults.h"
#include "preferences/PreferenceEnums.h"

#include <QObject>
#include <QStringList>

namespace tarnwell {

// The one store of the user's settings. Every key is read once, at construction, and from then on the
// properties are the truth for the running program: a set writes its key at once (also when the value is
// unchanged, which repairs a key edited by hand), so code that reads a key straight from the user
// defaults on another thread sees the change as soon as the set returns. Each property has its own change
// signal, emitted only when the value really changes, after the key is written.
//
// Lives on the main thread; the user defaults it is given must outlive it.
class AppPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool showInMenuBar READ showInMenuBar WRITE setShowInMenuBar NOTIFY showInMenuBarChanged)
    Q_PROPERTY(bool showInDock READ showInDock WRITE setShowInDock NOTIFY showInDockChanged)
    Q_PROPERTY(MenuBarDisplayMode menuBarDisplayMode READ menuBarDisplayMode WRITE setMenuBarDisplayMode
                   NOTIFY menuBarDisplayModeChanged)
    Q_PROPERTY(AppearancePreference appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(
        UpdateCadence updateCadence READ updateCadence WRITE setUpdateCadence NOTIFY updateCadenceChanged)
    Q_PROPERTY(qint64 samplingIntervalSeconds READ samplingIntervalSeconds WRITE setSamplingIntervalSeconds
                   NOTIFY samplingIntervalSecondsChanged)
    Q_PROPERTY(
        bool monitorOnBattery READ monitorOnBattery WRITE setMonitorOnBattery NOTIFY monitorOnBatteryChanged)
    Q_PROPERTY(bool backgroundScanning READ backgroundScanning WRITE setBackgroundScanning NOTIFY
                   backgroundScanningChanged)
    Q_PROPERTY(
        bool sampleGPUAndANE READ sampleGPUAndANE WRITE setSampleGPUAndANE NOTIFY sampleGPUAndANEChanged)
    Q_PROPERTY(bool measureTokensPerSecond READ measureTokensPerSecond WRITE setMeasureTokensPerSecond NOTIFY
                   measureTokensPerSecondChanged)
    Q_PROPERTY(bool pauseWhenIdle READ pauseWhenIdle WRITE setPauseWhenIdle NOTIFY pauseWhenIdleChanged)
    Q_PROPERTY(qint64 idleThresholdMinutes READ idleThresholdMinutes WRITE setIdleThresholdMinutes NOTIFY
                   idleThresholdMinutesChanged)
    Q_PROPERTY(DetectionSourceSet enabledDetectionSources READ enabledDetectionSources WRITE
                   setEnabledDetectionSources NOTIFY enabledDetectionSourcesChanged)
    Q_PROPERTY(QStringList watchedFolderPaths READ watchedFolderPaths WRITE setWatchedFolderPaths NOTIFY
                   watchedFolderPathsChanged)
    Q_PROPERTY(QStringList ignoredApplications READ ignoredApplications WRITE setIgnoredApplications NOTIFY
                   ignoredApplicationsChanged)
    Q_PROPERTY(MinModelSize minModelSize READ minModelSize WRITE setMinModelSize NOTIFY minModelSizeChanged)
    Q_PROPERTY(bool alertsMasterEnabled READ alertsMasterEnabled WRITE setAlertsMasterEnabled NOTIFY
                   alertsMasterEnabledChanged)
    Q_PROPERTY(bool alertBackgroundLoadEnabled READ alertBackgroundLoadEnabled WRITE
                   setAlertBackgroundLoadEnabled NOTIFY alertBackgroundLoadEnabledChanged)
    Q_PROPERTY(bool alertIdleModelEnabled READ alertIdleModelEnabled WRITE setAlertIdleModelEnabled NOTIFY
                   alertIdleModelEnabledChanged)
    Q_PROPERTY(qint64 alertIdleModelMinutes READ alertIdleModelMinutes WRITE setAlertIdleModelMinutes NOTIFY
                   alertIdleModelMinutesChanged)
    Q_PROPERTY(
        AlertDelivery alertDelivery READ alertDelivery WRITE setAlertDelivery NOTIFY alertDeliveryChanged)
    Q_PROPERTY(bool quietHoursEnabled READ quietHoursEnabled WRITE setQuietHoursEnabled NOTIFY
                   quietHoursEnabledChanged)
    Q_PROPERTY(qint64 quietHoursStartMinutes READ quietHoursStartMinutes WRITE setQuietHoursStartMinutes
                   NOTIFY quietHoursStartMinutesChanged)
    Q_PROPERTY(qint64 quietHoursEndMinutes READ quietHoursEndMinutes WRITE setQuietHoursEndMinutes NOTIFY
                   quietHoursEndMinutesChanged)
    Q_PROPERTY(bool memoryGuardEnabled READ memoryGuardEnabled WRITE setMemoryGuardEnabled NOTIFY
                   memoryGuardEnabledChanged)
    Q_PROPERTY(bool memoryGuardAlertsEnabled READ memoryGuardAlertsEnabled WRITE setMemoryGuardAlertsEnabled
                   NOTIFY memoryGuardAlertsEnabledChanged)
    Q_PROPERTY(bool memoryGuardAutoUnloadEnabled READ memoryGuardAutoUnloadEnabled WRITE
                   setMemoryGuardAutoUnloadEnabled NOTIFY memoryGuardAutoUnloadEnabledChanged)
    Q_PROPERTY(qint64 menuBarMaxRows READ menuBarMaxRows WRITE setMenuBarMaxRows NOTIFY menuBarMaxRowsChanged)
    Q_PROPERTY(bool menuBarShowLoadedModels READ menuBarShowLoadedModels WRITE setMenuBarShowLoadedModels
                   NOTIFY menuBarShowLoadedModelsChanged)
    Q_PROPERTY(bool menuBarShowMemorySummary READ menuBarShowMemorySummary WRITE setMenuBarShowMemorySummary
                   NOTIFY menuBarShowMemorySummaryChanged)
    Q_PROPERTY(bool menuBarShowQuickToggles READ menuBarShowQuickToggles WRITE setMenuBarShowQuickToggles
                   NOTIFY menuBarShowQuickTogglesChanged)
    Q_PROPERTY(bool menuBarShowReclaimShortcut READ menuBarShowReclaimShortcut WRITE
                   setMenuBarShowReclaimShortcut NOTIFY menuBarShowReclaimShortcutChanged)
    Q_PROPERTY(bool ramBudgetWarningEnabled READ ramBudgetWarningEnabled WRITE setRamBudgetWarningEnabled
                   NOTIFY ramBudgetWarningEnabledChanged)
    Q_PROPERTY(qint64 ramBudgetCeilingGB READ ramBudgetCeilingGB WRITE setRamBudgetCeilingGB NOTIFY
                   ramBudgetCeilingGBChanged)
    Q_PROPERTY(bool batterySaverEnabled READ batterySaverEnabled WRITE setBatterySaverEnabled NOTIFY
                   batterySaverEnabledChanged)
    Q_PROPERTY(qint64 neverRunAfterDays READ neverRunAfterDays WRITE setNeverRunAfterDays NOTIFY
                   neverRunAfterDaysChanged)
    Q_PROPERTY(qint64 unusedThresholdDays READ unusedThresholdDays WRITE setUnusedThresholdDays NOTIFY
                   unusedThresholdDaysChanged)
    Q_PROPERTY(DeletionBehaviour deletionBehaviour READ deletionBehaviour WRITE setDeletionBehaviour NOTIFY
                   deletionBehaviourChanged)
    Q_PROPERTY(QStringList customModelFolderPaths READ customModelFolderPaths WRITE setCustomModelFolderPaths
                   NOTIFY customModelFolderPathsChanged)
    Q_PROPERTY(bool registryUpdatesEnabled READ registryUpdatesEnabled WRITE setRegistryUpdatesEnabled NOTIFY
                   registryUpdatesEnabledChanged)
    Q_PROPERTY(RetentionPeriod historyRetention READ historyRetention WRITE setHistoryRetention NOTIFY
                   historyRetentionChanged)

public:
    // Reads every key. The only keys construction writes are two repairs: a sampling interval outside
    // 10...300 is clamped and written back, and stored menu-bar and Dock settings that are both off turn
    // the Dock icon back on.
    explicit AppPreferences(UserDefaults& defaults, QObject* parent = nullptr);

    // Hands out the same store the preferences write to, and as a mutable reference even from a
    // const object. A key written through it bypasses the held member and the change signal, so
    // the getter keeps giving the old value for as long as this object lives or until its setter
    // is called.
    UserDefaults& defaults() const { return defaults_; }

    // menuBarClickBehaviour, menuBarShowRunningApps, menuBarShowMiniGraph and usageStatisticsEnabled are
    // read at start only; nothing sets them, so they have no setter and no signal.
    bool launchAtLogin() const { return launchAtLogin_; }
    // Like the other getters, this is a plain read of a member with no lock, which is why it
    // belongs on the main thread. Code on another thread has to read the key from the user
    // defaults instead.
    bool showInMenuBar() const { return showInMenuBar_; }
    bool showInDock() const { return showInDock_; }
    MenuBarDisplayMode menuBarDisplayMode() const { return menuBarDisplayMode_; }
    AppearancePreference appearance() const { return appearance_; }
    UpdateCadence updateCadence() const { return updateCadence_; }
    // Counted in seconds, while the idle and quiet-hours values are in minutes and the thresholds
    // further down in days. They are all plain qint64, so the compiler does not catch a mix-up:
    // five minutes is 300 here but 5 for idleThresholdMinutes.
    qint64 samplingIntervalSeconds() const { return samplingIntervalSeconds_; }
    bool monitorOnBattery() const { return monitorOnBattery_; }
    bool backgroundScanning() const { return backgroundScanning_; }
    bool sampleGPUAndANE() const { return sampleGPUAndANE_; }
    bool measureTokensPerSecond() const { return measureTokensPerSecond_; }
    bool pauseWhenIdle() const { return pauseWhenIdle_; }
    qint64 idleThresholdMinutes() const { return idleThresholdMinutes_; }
    DetectionSourceSet enabledDetectionSources() const { return enabledDetectionSources_; }
    // The list comes back by value, sharing its data until one side changes it. Appending to the
    // returned list alters only the caller's copy; to change the preference, pass the edited list
    // to setWatchedFolderPaths. The other two list getters work the same way.
    QStringList watchedFolderPaths() const { return watchedFolderPaths_; }
    QStringList ignoredApplications() const { return ignoredApplications_; }
    MinModelSize minModelSize() const { return minModelSize_; }
    bool alertsMasterEnabled() const { return alertsMasterEnabled_; }
    // Gives this alert's own switch and does not fold in the master switch. With
    // alertsMasterEnabled false and this one true it still returns true, so a caller that wants
    // the effective state has to check both.
    bool alertBackgroundLoadEnabled() const { return alertBackgroundLoadEnabled_; }
    bool alertIdleModelEnabled() const { return alertIdleModelEnabled_; }
    qint64 alertIdleModelMinutes() const { return alertIdleModelMinutes_; }
    AlertDelivery alertDelivery() const { return alertDelivery_; }
    bool quietHoursEnabled() const { return quietHoursEnabled_; }
    // Returned whether or not quietHoursEnabled is true, so the enabled flag has to be checked
    // before the two times are used.
    qint64 quietHoursStartMinutes() const { return quietHoursStartMinutes_; }
    qint64 quietHoursEndMinutes() const { return quietHoursEndMinutes_; }
    bool memoryGuardEnabled() const { return memoryGuardEnabled_; }
    // Independent of memoryGuardEnabled: this getter and the auto-unload one below report their
    // own flags even while the guard itself is off.
    bool memoryGuardAlertsEnabled() const { return memoryGuardAlertsEnabled_; }
    bool memoryGuardAutoUnloadEnabled() const { return memoryGuardAutoUnloadEnabled_; }
    // Has no Q_PROPERTY either, so it can be reached only through this getter and not by property
    // name through the meta-object. The same holds for the running-apps, mini-graph and
    // usage-statistics getters.
    MenuBarClickBehaviour menuBarClickBehaviour() const { return menuBarClickBehaviour_; }
    qint64 menuBarMaxRows() const { return menuBarMaxRows_; }
    bool menuBarShowRunningApps() const { return menuBarShowRunningApps_; }
    bool menuBarShowLoadedModels() const { return menuBarShowLoadedModels_; }
    bool menuBarShowMemorySummary() const { return menuBarShowMemorySummary_; }
    bool menuBarShowMiniGraph() const { return menuBarShowMiniGraph_; }
    bool menuBarShowQuickToggles() const { return menuBarShowQuickToggles_; }
    bool menuBarShowReclaimShortcut() const { return menuBarShowReclaimShortcut_; }
    bool ramBudgetWarningEnabled() const { return ramBudgetWarningEnabled_; }
    // In gigabytes, and given even when ramBudgetWarningEnabled is false, so the number alone does
    // not say that a warning is wanted.
    qint64 ramBudgetCeilingGB() const { return ramBudgetCeilingGB_; }
    bool batterySaverEnabled() const { return batterySaverEnabled_; }
    qint64 neverRunAfterDays() const { return neverRunAfterDays_; }
    qint64 unusedThresholdDays() const { return unusedThresholdDays_; }
    DeletionBehaviour deletionBehaviour() const { return deletionBehaviour_; }
    QStringList customModelFolderPaths() const { return customModelFolderPaths_; }
    bool usageStatisticsEnabled() const { return usageStatisticsEnabled_; }
    bool registryUpdatesEnabled() const { return registryUpdatesEnabled_; }
    RetentionPeriod historyRetention() const { return historyRetention_; }

    // Every setter writes its key, then emits its signal when the value changed. The sampling interval is
    // clamped to 10...300 and the RAM budget ceiling to 1...512 before anything is held or written. The
    // menu bar and the Dock icon are never both off: turning one off while the other is off turns the
    // other back on (writing its key and emitting its signal).
    void setLaunchAtLogin(bool value);
    // Switching both icons off in turn does not leave both off. Starting with both on,
    // setShowInMenuBar(false) leaves only the Dock icon; setShowInDock(false) then turns the menu
    // bar back on, and the result is menu bar on, Dock off. Code that restores saved values has to
    // expect that the last call decides.
    void setShowInMenuBar(bool value);
    void setShowInDock(bool value);
    void setMenuBarDisplayMode(MenuBarDisplayMode value);
    void setAppearance(AppearancePreference value);
    void setUpdateCadence(UpdateCadence value);
    // A value of 5 is held and stored as 10, 400 becomes 300, and 60 stays 60. If 300 is already
    // held, passing 400 changes nothing after clamping, so the key is rewritten but no signal
    // comes; a control that shows the number typed must read the property back.
    void setSamplingIntervalSeconds(qint64 value);
    void setMonitorOnBattery(bool value);
    void setBackgroundScanning(bool value);
    void setSampleGPUAndANE(bool value);
    void setMeasureTokensPerSecond(bool value);
    void setPauseWhenIdle(bool value);
    void setIdleThresholdMinutes(qint64 value);
    // Replaces the whole set. To switch a single source, read enabledDetectionSources, change that
    // copy and pass it back, or the other sources are lost.
    void setEnabledDetectionSources(DetectionSourceSet value);
    // Replaces the whole list and does not add to it, so a caller adding one folder passes the
    // existing paths as well.
    void setWatchedFolderPaths(const QStringList& value);
    void setIgnoredApplications(const QStringList& value);
    void setMinModelSize(MinModelSize value);
    void setAlertsMasterEnabled(bool value);
    void setAlertBackgroundLoadEnabled(bool value);
    void setAlertIdleModelEnabled(bool value);
    void setAlertIdleModelMinutes(qint64 value);
    void setAlertDelivery(AlertDelivery value);
    void setQuietHoursEnabled(bool value);
    // Start and end are stored by separate calls, each with its own signal, so a listener can see
    // a half-changed pair. Going from 1320 and 420 to 1380 and 480, start first, it meets 1380
    // with 420 until the second call is made.
    void setQuietHoursStartMinutes(qint64 value);
    void setQuietHoursEndMinutes(qint64 value);
    void setMemoryGuardEnabled(bool value);
    void setMemoryGuardAlertsEnabled(bool value);
    void setMemoryGuardAutoUnloadEnabled(bool value);
    void setMenuBarMaxRows(qint64 value);
    void setMenuBarShowLoadedModels(bool value);
    void setMenuBarShowMemorySummary(bool value);
    void setMenuBarShowQuickToggles(bool value);
    void setMenuBarShowReclaimShortcut(bool value);
    void setRamBudgetWarningEnabled(bool value);
    // A value of 0 is held and stored as 1, and 1000 as 512. As with the sampling interval, a
    // request that clamps to the value already held gives no signal.
    void setRamBudgetCeilingGB(qint64 value);
    void setBatterySaverEnabled(bool value);
    void setNeverRunAfterDays(qint64 value);
    void setUnusedThresholdDays(qint64 value);
    void setDeletionBehaviour(DeletionBehaviour value);
    void setCustomModelFolderPaths(const QStringList& value);
    void setRegistryUpdatesEnabled(bool value);
    void setHistoryRetention(RetentionPeriod value);

Q_SIGNALS:
    void launchAtLoginChanged(bool value);
    // Can also be emitted from a call to setShowInDock, when hiding the Dock icon forces the menu
    // bar back on. The Dock signal below can likewise come from setShowInMenuBar, so a listener
    // must not take either one as proof of which setter was called.
    void showInMenuBarChanged(bool value);
    void showInDockChanged(bool value);
    void menuBarDisplayModeChanged(MenuBarDisplayMode value);
    void appearanceChanged(AppearancePreference value);
    void updateCadenceChanged(UpdateCadence value);
    // Carries the clamped value, not the one the caller asked for.
    void samplingIntervalSecondsChanged(qint64 value);
    void monitorOnBatteryChanged(bool value);
    void backgroundScanningChanged(bool value);
    void sampleGPUAndANEChanged(bool value);
    void measureTokensPerSecondChanged(bool value);
    void pauseWhenIdleChanged(bool value);
    void idleThresholdMinutesChanged(qint64 value);
    void enabledDetectionSourcesChanged(DetectionSourceSet value);
    // The argument is a reference for direct connections; a queued connection stores its own copy.
    // With a queued connection the list delivered may already be older than what the getter
    // returns.
    void watchedFolderPathsChanged(const QStringList& value);
    void ignoredApplicationsChanged(const QStringList& value);
    void minModelSizeChanged(MinModelSize value);
    void alertsMasterEnabledChanged(bool value);
    void alertBackgroundLoadEnabledChanged(bool value);
    void alertIdleModelEnabledChanged(bool value);
    void alertIdleModelMinutesChanged(qint64 value);
    void alertDeliveryChanged(AlertDelivery value);
    void quietHoursEnabledChanged(bool value);
    void quietHoursStartMinutesChanged(qint64 value);
    void quietHoursEndMinutesChanged(qint64 value);
    void memoryGuardEnabledChanged(bool value);
    void memoryGuardAlertsEnabledChanged(bool value);
    void memoryGuardAutoUnloadEnabledChanged(bool value);
    void menuBarMaxRowsChanged(qint64 value);
    void menuBarShowLoadedModelsChanged(bool value);
    void menuBarShowMemorySummaryChanged(bool value);
    void menuBarShowQuickTogglesChanged(bool value);
    void menuBarShowReclaimShortcutChanged(bool value);
    void ramBudgetWarningEnabledChanged(bool value);
    // As with the sampling interval, the argument is the value after clamping, so it lies within
    // 1...512.
    void ramBudgetCeilingGBChanged(qint64 value);
    void batterySaverEnabledChanged(bool value);
    void neverRunAfterDaysChanged(qint64 value);
    void unusedThresholdDaysChanged(qint64 value);
    void deletionBehaviourChanged(DeletionBehaviour value);
    void customModelFolderPathsChanged(const QStringList& value);
    void registryUpdatesEnabledChanged(bool value);
    void historyRetentionChanged(RetentionPeriod value);

private:
    // Shared step of a set: `held` is the member to update, `key` its name in the store and
    // `changed` the signal to emit. T is deduced from both `held` and `value`, so the two types
    // must match exactly; a plain int literal for a qint64 member does not compile. The body is
    // not in this header, so calls have to stay in the source file that defines it.
    template <typename T, typename Signal>
    void assign(T& held, T value, QLatin1StringView key, Signal changed);

    // Declared before the settings because members are initialised in declaration order; only then
    // can the initialisers of the later ones read from it. It is a reference and is not owned.
    UserDefaults& defaults_;
    // The settings have no default initialisers here, so the constructor must give each one a
    // value; a plain bool or qint64 left out would hold an indeterminate value. A new settable
    // preference needs its member, property, getter, setter and signal kept in step.
    bool launchAtLogin_;
    // Not both false at the same time as showInDock_. Writing either member directly, without the
    // check the setters make, would break that rule.
    bool showInMenuBar_;
    bool showInDock_;
    MenuBarDisplayMode menuBarDisplayMode_;
    AppearancePreference appearance_;
    UpdateCadence updateCadence_;
    // Held within 10...300, both after construction and after a set.
    qint64 samplingIntervalSeconds_;
    bool monitorOnBattery_;
    bool backgroundScanning_;
    bool sampleGPUAndANE_;
    bool measureTokensPerSecond_;
    bool pauseWhenIdle_;
    qint64 idleThresholdMinutes_;
    DetectionSourceSet enabledDetectionSources_;
    QStringList watchedFolderPaths_;
    QStringList ignoredApplications_;
    MinModelSize minModelSize_;
    bool alertsMasterEnabled_;
    bool alertBackgroundLoadEnabled_;
    bool alertIdleModelEnabled_;
    qint64 alertIdleModelMinutes_;
    AlertDelivery alertDelivery_;
    bool quietHoursEnabled_;
    qint64 quietHoursStartMinutes_;
    qint64 quietHoursEndMinutes_;
    bool memoryGuardEnabled_;
    bool memoryGuardAlertsEnabled_;
    bool memoryGuardAutoUnloadEnabled_;
    // Keeps the value read at construction, as do menuBarShowRunningApps_, menuBarShowMiniGraph_
    // and usageStatisticsEnabled_. Giving one of them a setter also means adding a property and
    // signal, since users of the getter are not told of changes now.
    MenuBarClickBehaviour menuBarClickBehaviour_;
    qint64 menuBarMaxRows_;
    bool menuBarShowRunningApps_;
    bool menuBarShowLoadedModels_;
    bool menuBarShowMemorySummary_;
    bool menuBarShowMiniGraph_;
    bool menuBarShowQuickToggles_;
    bool menuBarShowReclaimShortcut_;
    bool ramBudgetWarningEnabled_;
    qint64 ramBudgetCeilingGB_;
    bool batterySaverEnabled_;
    // Counted in days and held apart from unusedThresholdDays_: each has its own setter and
    // signal, so changing one leaves the other as it was.
    qint64 neverRunAfterDays_;
    qint64 unusedThresholdDays_;
    DeletionBehaviour deletionBehaviour_;
    QStringList customModelFolderPaths_;
    bool usageStatisticsEnabled_;
    bool registryUpdatesEnabled_;
    RetentionPeriod historyRetention_;
};

} // namespace tarnwell
