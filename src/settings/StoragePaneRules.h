#pragma once

#include "detection/DetectionRecords.h"
#include "detection/ModelFolderSize.h"
#include "preferences/PreferenceEnums.h"

#include <QList>
#include <QString>

#include <utility>

namespace tarnwell {

class AppPreferences;
class SettingChangeReporter;

// The rules of the Storage pane that are not layout. Adding, removing, revealing and measuring
// folders send no event.
namespace storagepane {

// The thresholds offered, in order, and their titles ("14 days of monitoring", "30 days").
QList<qint64> neverRunAfterChoices();
QString neverRunAfterTitle(qint64 days);
QList<qint64> unusedThresholdChoices();
QString unusedThresholdTitle(qint64 days);
QList<std::pair<DeletionBehaviour, QString>> deletionChoices();

// "Added by you" or "Automatic".
QString originText(bool isCustom);
// The same for a listed folder; another user's store says whose it is ("Belongs to “ollama”").
QString originText(const ModelFolderSize& folder);
// In place of the size of another user's store that cannot be read, and why.
QString unreadableText();
QString unreadableExplanation(const ModelFolderSize& folder);
// In place of the size of a folder that does not answer, and why.
QString notAnsweringText();
QString notAnsweringExplanation();
// Why a folder where the scan found models shows less than the folder may hold.
QString scannedModelsExplanation();

// Appends each chosen folder whose exact text is not stored yet, in the order given (one store per
// folder). Paths are stored as given, neither abbreviated nor resolved.
void addCustomFolders(AppPreferences& preferences, const QStringList& chosenFolders);
// Removes every stored entry that is exactly `path`, keeping the others in order.
void removeCustomFolder(AppPreferences& preferences, const QString& path);

// The headline: "0" while the total is 0, else the total as a memory amount.
QString totalText(const QList<ModelFolderSize>& folders);

// What the summary shows under the headline.
enum class SummaryDetail { usageBar, measuring, nothing };
SummaryDetail summaryDetail(const QList<ModelFolderSize>& folders);

// The usage bar's segments from the leading edge: one per measured folder above 0 bytes, in list
// order, each its share of `barWidth` but at least 2 wide (what does not fit is cut off by the bar).
inline constexpr double segmentMinimumWidth = 2;
inline constexpr double segmentGap = 1.5;
QList<double> usageSegmentWidths(const QList<ModelFolderSize>& folders, double barWidth);

// "never_run_after_days" and "unused_threshold_days" (each the number as decimal text) and
// "deletion_behaviour" (the case name).
void reportValues(SettingChangeReporter& reporter, AppPreferences& preferences);

} // namespace storagepane

} // namespace tarnwell
