#pragma once

#include "detection/DetectionRecords.h"
#include "detection/ModelFolderSize.h"
#include "preferences/PreferenceEnums.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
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

// The folders where the scan found models outside every folder of `covered` (resolved paths), so the
// total counts every model the scan lists: the folder holding each model's file or folder (a folder
// inside another such folder counts with it), in path order, each with the bytes its models take
// (onDiskTotal) and `holdsScannedModels` set.
QList<ModelFolderSize> foldersOfScannedModels(const QList<DetectedModel>& models, const QStringList& covered);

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

// The folders the Storage pane lists and their sizes. A load builds the list from the preferences (the
// default folders that exist, then the user's own, one entry per resolved folder) and, last, the folders
// outside them where the latest scan found models (sized by those models), shows it with no other sizes
// and then measures the listed folders one after the other off the main thread; each size lands in
// the entry listed under the same path, or is dropped when the list no longer has one. The first
// load happens when the pane comes on screen; each change of the user's folders afterwards loads
// again. A load under way is never stopped: both write into the current list by path.
//
// Main thread.
class StorageFolderList : public QObject {
    Q_OBJECT
public:
    using Measure = std::function<QFuture<quint64>(const QString& path)>;

    StorageFolderList(AppPreferences& preferences, QString homeDirectory, Measure measure = &ModelFolderSize::size,
                      QObject* parent = nullptr);

    const QList<ModelFolderSize>& folders() const { return folders_; }
    // Other users' stores the latest scan looked in (Ollama's system service), listed after the default
    // folders. A change after the first load loads again, so a store found later still shows.
    void setOtherUsersStores(const QList<OtherUsersModelStore>& stores);
    // The folders the latest scan found not answering: listed (after the others, when none of them is
    // one) and marked, and never measured, as the walk would hang. A change loads again.
    void setNotAnsweringFolders(const QStringList& folders);
    // The models of the latest scan: the folders outside the listed ones where it found models are listed
    // last with their models' sizes (storagepane::foldersOfScannedModels), and follow each scan without
    // measuring anything again.
    void setScannedModels(const QList<DetectedModel>& models);
    // Loads the first time only.
    void appeared();
    void reload();

Q_SIGNALS:
    void foldersChanged();

private:
    void measureFrom(const QList<ModelFolderSize>& listed, qsizetype next);
    QList<ModelFolderSize> scannedFolders() const;

    AppPreferences& preferences_;
    QString homeDirectory_;
    Measure measure_;
    QList<ModelFolderSize> folders_;
    QList<OtherUsersModelStore> otherUsersStores_;
    QStringList notAnsweringFolders_;
    QList<DetectedModel> scannedModels_;
    // The listed folders, resolved and as spelt, which hold the scan's models they cover.
    QStringList covered_;
    bool didLoad_ = false;
};

} // namespace tarnwell
