#pragma once

#include "preferences/PreferenceEnums.h"
#include "settings/SettingBinding.h"

#include <QString>
#include <QStringList>

namespace tarnwell {

class AnalyticsTracking;
class AppPreferences;
class SettingChangeReporter;

// The rules of the Detection pane that are not layout. Adding and removing folders and applications
// sends no event.
namespace detectionpane {

QString sourceTitle(DetectionSource source);
// The sources the pane offers, in their order: every one this system can have. Core ML exists only on
// another platform, so it has no switch; its stored membership stays as it is.
QList<DetectionSource> offeredSources();
QString sizeTitle(MinModelSize size);

// The switch of one source: on while the source is in the enabled set. Writing inserts or removes it
// (the whole set is stored; with every source off that is an empty list, not a missing key) and then
// sends "detection_source" with the source's stored name, the same for on and off.
SettingBinding<bool> sourceBinding(AppPreferences& preferences, AnalyticsTracking& analytics,
                                   DetectionSource source);

// Appends each chosen folder that is not listed yet, in the order given (one store per folder).
void addWatchedFolders(AppPreferences& preferences, const QStringList& chosenFolders);
// Removes every entry equal to `path`, keeping the others in order.
void removeWatchedFolder(AppPreferences& preferences, const QString& path);

// Whether the entry field holds anything once white space is trimmed from both ends.
bool canAddIgnoredApplication(const QString& fieldText);
// The Add action: stores the trimmed text unless it is empty or listed already (exactly, letter case
// included). True when it was stored, so the field is emptied.
bool addIgnoredApplication(AppPreferences& preferences, const QString& fieldText);
// An application picked from the installed ones, by its identifier; nothing when already listed.
void addChosenApplication(AppPreferences& preferences, const QString& identifier);
// Removes every entry equal to `entry`.
void removeIgnoredApplication(AppPreferences& preferences, const QString& entry);

// "min_model_size" with the threshold's stored name.
void reportValues(SettingChangeReporter& reporter, AppPreferences& preferences);

} // namespace detectionpane
} // namespace tarnwell
