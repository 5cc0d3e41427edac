#pragma once

#include "preferences/PreferenceEnums.h"
#include "settings/widgets/SettingsScaffolding.h"
#include "settings/widgets/SettingsServices.h"

#include <QHash>

class QComboBox;
class QLineEdit;

namespace tarnwell {

// Which sources detection watches, extra folders to search, the smallest file counted as a model and
// the applications whose models are ignored. The detection engine reads these settings at its next
// scan; the pane never calls it.
class DetectionSettingsPane : public SettingsPaneContainer {
    Q_OBJECT
public:
    explicit DetectionSettingsPane(const SettingsServices& services, QWidget* parent = nullptr);

    // The switch of an offered source; null for one the pane does not offer.
    SettingsToggleRow* sourceRow(DetectionSource source) const;
    SettingsCard* foldersCard() const { return folders_->card(); }
    SettingsCard* exclusionsCard() const { return exclusions_->card(); }
    QAbstractButton* addFolderButton() const { return addFolder_; }
    QAbstractButton* rescanButton() const { return rescan_; }
    QComboBox* sizePicker() const { return size_; }
    QLineEdit* ignoredField() const { return field_; }
    QAbstractButton* addIgnoredButton() const { return addIgnored_; }
    QAbstractButton* chooseAppButton() const { return chooseApp_; }

    // The actions behind the buttons.
    void addFolders();
    void addTypedApplication();
    void chooseApplication();

private:
    void refreshFolders();
    void refreshIgnored();
    void refreshSize();

    const SettingsServices& services_;
    QHash<DetectionSource, SettingsToggleRow*> sources_;
    SettingsSection* folders_;
    SettingsSection* exclusions_;
    QList<QWidget*> folderRows_;
    QList<QWidget*> ignoredRows_;
    QAbstractButton* addFolder_;
    QAbstractButton* rescan_;
    QComboBox* size_;
    QLineEdit* field_;
    QAbstractButton* addIgnored_;
    QAbstractButton* chooseApp_;
};

} // namespace tarnwell
