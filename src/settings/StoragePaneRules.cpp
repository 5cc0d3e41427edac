#include "settings/StoragePaneRules.h"

#include "preferences/AppPreferences.h"
#include "settings/SettingChangeReporter.h"
#include "ui/SharedTexts.h"

#include <algorithm>

namespace tarnwell {

namespace storagepane {

QList<qint64> neverRunAfterChoices() {
    return {14, 30, 60, 90};
}

QString neverRunAfterTitle(qint64 days) {
    return QString::number(days) + QStringLiteral(" days of monitoring");
}

QList<qint64> unusedThresholdChoices() {
    return {30, 90, 180};
}

QString unusedThresholdTitle(qint64 days) {
    return QString::number(days) + QStringLiteral(" days");
}

QList<std::pair<DeletionBehaviour, QString>> deletionChoices() {
    return {{DeletionBehaviour::trash, QStringLiteral("Move to Trash")},
            {DeletionBehaviour::permanent, QStringLiteral("Delete permanently")}};
}

QString originText(bool isCustom) {
    return isCustom ? QStringLiteral("Added by you") : QStringLiteral("Automatic");
}

QString originText(const ModelFolderSize& folder) {
    if (folder.otherOwner && !folder.isCustom)
        return QStringLiteral("Belongs to \u201c%1\u201d").arg(*folder.otherOwner);
    if (folder.holdsScannedModels)
        return QStringLiteral("Models found here");
    return originText(folder.isCustom);
}

QString unreadableText() {
    return QStringLiteral("Can\u2019t read");
}

QString unreadableExplanation(const ModelFolderSize& folder) {
    return QStringLiteral(
               "This folder belongs to the user \u201c%1\u201d and Tarnwell isn\u2019t allowed to read it, "
               "so its models and their size can\u2019t be shown.")
        .arg(folder.otherOwner.value_or(QStringLiteral("?")));
}

QString notAnsweringText() {
    return QStringLiteral("Not answering");
}

QString notAnsweringExplanation() {
    return QStringLiteral(
        "This folder stopped answering, as a network or external drive can when it goes away. Its models "
        "are left out and its size isn\u2019t measured until it answers again.");
}

QString scannedModelsExplanation() {
    return QStringLiteral("Only the models Tarnwell found in this folder count, not everything else in it.");
}

void addCustomFolders(AppPreferences& preferences, const QStringList& chosenFolders) {
    for (const QString& folder : chosenFolders) {
        if (folder.isEmpty() || preferences.customModelFolderPaths().contains(folder))
            continue;
        preferences.setCustomModelFolderPaths(preferences.customModelFolderPaths() << folder);
    }
}

void removeCustomFolder(AppPreferences& preferences, const QString& path) {
    QStringList paths = preferences.customModelFolderPaths();
    paths.removeAll(path);
    preferences.setCustomModelFolderPaths(paths);
}

QString totalText(const QList<ModelFolderSize>& folders) {
    const quint64 total = ModelFolderSize::totalBytes(folders);
    return total == 0 ? QStringLiteral("0") : formatMemoryBytes(total);
}

SummaryDetail summaryDetail(const QList<ModelFolderSize>& folders) {
    if (!folders.isEmpty() && ModelFolderSize::totalBytes(folders) > 0)
        return SummaryDetail::usageBar;
    const bool measuring = std::any_of(folders.begin(), folders.end(),
                                       [](const ModelFolderSize& folder) { return !folder.bytes && folder.answers; });
    return measuring ? SummaryDetail::measuring : SummaryDetail::nothing;
}

QList<double> usageSegmentWidths(const QList<ModelFolderSize>& folders, double barWidth) {
    QList<double> widths;
    const quint64 total = ModelFolderSize::totalBytes(folders);
    if (total == 0)
        return widths;
    for (const ModelFolderSize& folder : folders) {
        if (!folder.bytes || *folder.bytes == 0)
            continue;
        widths << std::max(segmentMinimumWidth, barWidth * double(*folder.bytes) / double(total));
    }
    return widths;
}

void reportValues(SettingChangeReporter& reporter, AppPreferences& preferences) {
    reporter.report<qint64>(preferenceBinding(preferences, &AppPreferences::neverRunAfterDays,
                                              &AppPreferences::setNeverRunAfterDays,
                                              &AppPreferences::neverRunAfterDaysChanged),
                            AnalyticsToken("never_run_after_days"), decimalChoiceSetting);
    reporter.report<qint64>(preferenceBinding(preferences, &AppPreferences::unusedThresholdDays,
                                              &AppPreferences::setUnusedThresholdDays,
                                              &AppPreferences::unusedThresholdDaysChanged),
                            AnalyticsToken("unused_threshold_days"), decimalChoiceSetting);
    reporter.report<DeletionBehaviour>(
        preferenceBinding(preferences, &AppPreferences::deletionBehaviour, &AppPreferences::setDeletionBehaviour,
                          &AppPreferences::deletionBehaviourChanged),
        AnalyticsToken("deletion_behaviour"), caseSetting<DeletionBehaviour>);
}

} // namespace storagepane

} // namespace tarnwell
