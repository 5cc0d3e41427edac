#pragma once

#include "settings/StoragePaneRules.h"
#include "settings/widgets/SettingsScaffolding.h"
#include "settings/widgets/SettingsServices.h"

class QComboBox;
class QProgressBar;

namespace tarnwell {

// The bar under the storage total: one accent segment per measured folder, its share of the width.
class StorageUsageBar : public QWidget {
    Q_OBJECT
public:
    explicit StorageUsageBar(QWidget* parent = nullptr);
    void setFolders(const QList<ModelFolderSize>& folders);
    // The segments' widths at the bar's present width.
    QList<double> segmentWidths() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ModelFolderSize> folders_;
};

// One listed folder: its path (home written "~"), its size or a busy indicator while it is measured,
// where it comes from, "Reveal" and, for a folder the user added, "Remove".
class StorageFolderRow : public SettingsRow {
    Q_OBJECT
public:
    StorageFolderRow(const ModelFolderSize& folder, const QString& homeDirectory, QWidget* parent = nullptr);
    const ModelFolderSize& folder() const { return folder_; }
    void setBytes(std::optional<quint64> bytes);

    bool isMeasuring() const;
    QString sizeText() const;
    QAbstractButton* revealButton() const { return reveal_; }
    // Null for a default folder.
    QAbstractButton* removeButton() const { return remove_; }

private:
    ModelFolderSize folder_;
    QProgressBar* busy_;
    SettingsLabel* size_;
    QAbstractButton* reveal_;
    QAbstractButton* remove_ = nullptr;
};

// Where models live on disk: the folders with their sizes, their total and a bar splitting it, the
// user's own folders to add and remove, the dead-weight thresholds and what deleting means. The folders
// and their sizes are the live state's one measurement (ActivityModel::folderSizes), the same that gives
// Activity its figure on disk: the pane looks at no folder itself. Coming on screen, it has them measured
// again; the live state measures again after every change of the user's folders. Without a live state it
// lists none.
class StorageSettingsPane : public SettingsPaneContainer {
    Q_OBJECT
public:
    explicit StorageSettingsPane(const SettingsServices& services, QWidget* parent = nullptr);

    // The folders shown, in order.
    QList<ModelFolderSize> folders() const;
    SettingsLabel* totalLabel() const { return total_; }
    StorageUsageBar* usageBar() const { return bar_; }
    SettingsLabel* measuringLabel() const { return measuring_; }
    // The rows of the "Model folders" card in order: folder rows, or the empty row, then the add row.
    QList<QWidget*> folderCardRows() const;
    QList<StorageFolderRow*> folderRows() const { return rows_; }
    QAbstractButton* addButton() const { return add_; }
    QComboBox* neverRunPicker() const { return neverRun_; }
    QComboBox* unusedPicker() const { return unused_; }
    QComboBox* deletionPicker() const { return deletion_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshFolders();
    void refreshPickers();
    void addFolders();
    void reveal(const QString& path);

    const SettingsServices& services_;
    bool didMeasure_ = false;
    SettingsLabel* total_;
    StorageUsageBar* bar_;
    SettingsLabel* measuring_;
    SettingsSection* folderSection_;
    QList<StorageFolderRow*> rows_;
    QWidget* emptyRow_ = nullptr;
    QAbstractButton* add_;
    QComboBox* neverRun_;
    QComboBox* unused_;
    QComboBox* deletion_;
};

} // namespace tarnwell
