#include "settings/StoragePaneRules.h"

#include "platform/Async.h"
#include "platform/Paths.h"
#include "preferences/AppPreferences.h"
#include "settings/SettingChangeReporter.h"
#include "ui/SharedTexts.h"

#include <QMap>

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

QList<ModelFolderSize> foldersOfScannedModels(const QList<DetectedModel>& models,
                                              const QStringList& covered) {
    const auto inside = [](const QString& path, const QString& folder) {
        return path == folder || folder == QLatin1String("/") ||
               (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
    };
    QMap<QString, QList<DetectedModel>> byFolder;
    for (const DetectedModel& model : models) {
        if (!model.diskPath || model.diskPath->isEmpty())
            continue;
        const QString spelt = paths::standardized(*model.diskPath);
        // Where the file really is, as the scan resolved it.
        const QString place = model.fileFacts ? model.fileFacts->resolvedPath : spelt;
        if (std::any_of(covered.begin(), covered.end(), [&](const QString& folder) {
                return inside(place, folder) || inside(spelt, folder);
            }))
            continue;
        const qsizetype slash = spelt.lastIndexOf(QLatin1Char('/'));
        byFolder[slash <= 0 ? QStringLiteral("/") : spelt.left(slash)].append(model);
    }
    // A folder comes before the folders inside it in path order, so each takes in those below it.
    QList<std::pair<QString, QList<DetectedModel>>> kept;
    for (auto folder = byFolder.cbegin(); folder != byFolder.cend(); ++folder) {
        const auto outer = std::find_if(kept.begin(), kept.end(),
                                        [&](const auto& entry) { return inside(folder.key(), entry.first); });
        if (outer != kept.end())
            outer->second += folder.value();
        else
            kept.append({folder.key(), folder.value()});
    }
    QList<ModelFolderSize> folders;
    for (const auto& [path, held] : std::as_const(kept)) {
        ModelFolderSize folder{path, false, onDiskTotal(held)};
        folder.holdsScannedModels = true;
        folders.append(folder);
    }
    return folders;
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

StorageFolderList::StorageFolderList(AppPreferences& preferences, QString homeDirectory, Measure measure,
                                     QObject* parent)
    : QObject(parent), preferences_(preferences), homeDirectory_(std::move(homeDirectory)),
      measure_(std::move(measure)) {
    connect(&preferences_, &AppPreferences::customModelFolderPathsChanged, this, [this] {
        // Only a change after the first load: the value found on appearing is no change.
        if (didLoad_)
            reload();
    });
}

void StorageFolderList::setOtherUsersStores(const QList<OtherUsersModelStore>& stores) {
    if (stores == otherUsersStores_)
        return;
    otherUsersStores_ = stores;
    if (didLoad_)
        reload();
}

void StorageFolderList::setNotAnsweringFolders(const QStringList& folders) {
    if (folders == notAnsweringFolders_)
        return;
    notAnsweringFolders_ = folders;
    if (didLoad_)
        reload();
}

void StorageFolderList::setScannedModels(const QList<DetectedModel>& models) {
    // A scan that lists the same models hands on the same list.
    if (models.constData() == scannedModels_.constData() && models.size() == scannedModels_.size())
        return;
    scannedModels_ = models;
    if (!didLoad_)
        return;
    QList<ModelFolderSize> folders;
    for (const ModelFolderSize& folder : std::as_const(folders_)) {
        if (!folder.holdsScannedModels)
            folders.append(folder);
    }
    folders += scannedFolders();
    if (folders == folders_)
        return;
    folders_ = std::move(folders);
    Q_EMIT foldersChanged();
}

QList<ModelFolderSize> StorageFolderList::scannedFolders() const {
    return storagepane::foldersOfScannedModels(scannedModels_, covered_);
}

void StorageFolderList::appeared() {
    if (didLoad_)
        return;
    didLoad_ = true;
    reload();
}

void StorageFolderList::reload() {
    const QList<ModelFolderSize> listed = ModelFolderSize::folders(
        preferences_.customModelFolderPaths(), homeDirectory_, otherUsersStores_, notAnsweringFolders_);
    covered_.clear();
    for (const ModelFolderSize& folder : listed) {
        // Resolving asks the folder itself, which one that does not answer never would.
        if (folder.answers)
            covered_ << paths::resolved(folder.path);
        covered_ << paths::standardized(folder.path);
    }
    folders_ = listed + scannedFolders();
    Q_EMIT foldersChanged();
    measureFrom(listed, 0);
}

void StorageFolderList::measureFrom(const QList<ModelFolderSize>& listed, qsizetype next) {
    if (next >= listed.size())
        return;
    // A walk into a folder that does not answer would hold a walk thread for good.
    if (!listed[next].answers) {
        measureFrom(listed, next + 1);
        return;
    }
    const QString path = listed[next].path;
    whenFinished(this, measure_(path), [this, listed, next, path](const QFuture<quint64>& future) {
        const quint64 bytes = future.isValid() && future.resultCount() > 0 ? future.result() : 0;
        const auto entry = std::find_if(folders_.begin(), folders_.end(),
                                        [&path](const ModelFolderSize& folder) { return folder.path == path; });
        if (entry != folders_.end()) {
            entry->bytes = bytes;
            Q_EMIT foldersChanged();
        }
        measureFrom(listed, next + 1);
    });
}

} // namespace tarnwell
