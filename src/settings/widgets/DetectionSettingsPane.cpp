#include "settings/widgets/DetectionSettingsPane.h"

#include "platform/PlatformLayout.h"
#include "preferences/AppPreferences.h"
#include "settings/DetectionPaneRules.h"
#include "settings/SettingChangeReporter.h"
#include "settings/SettingsTexts.h"
#include "ui/widgets/DesignFont.h"

#include <QComboBox>
#include <QLineEdit>

namespace tarnwell {

namespace {

// Rows go when their list changes, which may happen inside a click on one of their own "Remove"
// buttons: they leave the card at once and are deleted once that click is over.
void retireRows(QList<QWidget*>& rows) {
    for (QWidget* row : std::as_const(rows)) {
        row->hide();
        row->deleteLater();
    }
    rows.clear();
}

} // namespace

DetectionSettingsPane::DetectionSettingsPane(const SettingsServices& services, QWidget* parent)
    : SettingsPaneContainer(QStringLiteral("Detection"),
                            QStringLiteral("Which runtimes to watch, and where to look for models."), parent),
      services_(services) {
    AppPreferences& prefs = services.preferences;

    auto* runtimes = new SettingsSection(QStringLiteral("Runtimes"));
    for (const DetectionSource source : detectionpane::offeredSources()) {
        auto* row = new SettingsToggleRow(detectionpane::sourceTitle(source), std::nullopt, false,
                                          detectionpane::sourceBinding(prefs, services.analytics, source),
                                          std::nullopt, services.analytics);
        sources_.insert(source, row);
        runtimes->addRow(row);
    }
    addItem(runtimes);
    addItem(new SettingsFootnote(QStringLiteral(
        "Some sources don't have a live adapter yet; they're persisted and applied as adapters land.")));

    folders_ = new SettingsSection(QStringLiteral("Where to look"));
    addFolder_ = smallButton(QStringLiteral("Add a folder…"));
    rescan_ = smallButton(QStringLiteral("Rescan now"));
    rescan_->setEnabled(false);
    connect(addFolder_, &QAbstractButton::clicked, this, &DetectionSettingsPane::addFolders);
    folders_->addRow(cardStrip({addFolder_, rescan_}));
    addItem(folders_);
    addItem(new SettingsFootnote(QStringLiteral(
        "Rescan runs automatically on the sampling interval; a manual rescan button arrives with the engine hook.")));

    exclusions_ = new SettingsSection(QStringLiteral("Exclusions"));
    size_ = settingsPicker(QStringLiteral("Smallest file counted as a model"));
    for (const MinModelSize size : allCases<MinModelSize>())
        size_->addItem(detectionpane::sizeTitle(size));
    connect(size_, &QComboBox::activated, this, [&prefs](int index) {
        if (index >= 0)
            prefs.setMinModelSize(allCases<MinModelSize>().at(std::size_t(index)));
    });
    exclusions_->addRow(new SettingsRow(QStringLiteral("Smallest file counted as a model"),
                                        QStringLiteral("Below this, files are ignored."), false, size_));
    field_ = new QLineEdit;
    field_->setPlaceholderText(QStringLiteral("App name or bundle id"));
    field_->setFont(designFont(12));
    // Room for its placeholder, and no more than 220.
    field_->setFixedWidth(220);
    field_->setAccessibleName(QStringLiteral("App name or bundle id"));
    addIgnored_ = smallButton(QStringLiteral("Add"));
    addIgnored_->setEnabled(false);
    chooseApp_ = smallButton(QStringLiteral("Choose app…"));
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { addIgnored_->setEnabled(detectionpane::canAddIgnoredApplication(text)); });
    connect(field_, &QLineEdit::returnPressed, this, &DetectionSettingsPane::addTypedApplication);
    connect(addIgnored_, &QAbstractButton::clicked, this, &DetectionSettingsPane::addTypedApplication);
    connect(chooseApp_, &QAbstractButton::clicked, this, &DetectionSettingsPane::chooseApplication);
    exclusions_->addRow(cardStrip({field_, addIgnored_, chooseApp_}));
    addItem(exclusions_);

    auto* reporter = new SettingChangeReporter(this, services.analytics);
    detectionpane::reportValues(*reporter, prefs);

    connect(&prefs, &AppPreferences::watchedFolderPathsChanged, this, &DetectionSettingsPane::refreshFolders);
    connect(&prefs, &AppPreferences::ignoredApplicationsChanged, this, &DetectionSettingsPane::refreshIgnored);
    connect(&prefs, &AppPreferences::minModelSizeChanged, this, &DetectionSettingsPane::refreshSize);
    refreshFolders();
    refreshIgnored();
    refreshSize();
}

SettingsToggleRow* DetectionSettingsPane::sourceRow(DetectionSource source) const {
    return sources_.value(source);
}

void DetectionSettingsPane::refreshFolders() {
    retireRows(folderRows_);
    const QStringList paths = services_.preferences.watchedFolderPaths();
    if (paths.isEmpty()) {
        folderRows_.append(new SettingsRow(
            QStringLiteral("No extra folders"), std::nullopt, false,
            new SettingsLabel(QStringLiteral("Standard model locations are always scanned."), TextRole::text3, 11.5)));
    }
    for (const QString& path : paths) {
        QAbstractButton* remove = smallButton(QStringLiteral("Remove"));
        connect(remove, &QAbstractButton::clicked, this,
                [this, path] { detectionpane::removeWatchedFolder(services_.preferences, path); });
        auto* row = new SettingsRow(tildeAbbreviatedPath(path, services_.layout.homeDirectory()), std::nullopt,
                                    false, remove);
        row->setToolTip(plainToolTip(path));
        folderRows_.append(row);
    }
    for (int i = 0; i < folderRows_.size(); ++i) {
        folders_->card()->insertRow(i, folderRows_[i]);
        folderRows_[i]->show();
    }
}

void DetectionSettingsPane::refreshIgnored() {
    retireRows(ignoredRows_);
    const QStringList entries = services_.preferences.ignoredApplications();
    if (entries.isEmpty()) {
        ignoredRows_.append(new SettingsRow(QStringLiteral("Ignored applications"), std::nullopt, false,
                                            new SettingsLabel(QStringLiteral("None"), TextRole::text3, 12.5)));
    }
    for (const QString& entry : entries) {
        QAbstractButton* remove = smallButton(QStringLiteral("Remove"));
        connect(remove, &QAbstractButton::clicked, this,
                [this, entry] { detectionpane::removeIgnoredApplication(services_.preferences, entry); });
        ignoredRows_.append(new SettingsRow(entry, std::nullopt, false, remove));
    }
    // After the size row, before the entry strip.
    for (int i = 0; i < ignoredRows_.size(); ++i) {
        exclusions_->card()->insertRow(1 + i, ignoredRows_[i]);
        ignoredRows_[i]->show();
    }
}

void DetectionSettingsPane::refreshSize() {
    const QSignalBlocker blocker(size_);
    size_->setCurrentIndex(int(services_.preferences.minModelSize()));
}

void DetectionSettingsPane::addFolders() {
    const auto choose = services_.dialogs.chooseFolders ? services_.dialogs.chooseFolders
                                                        : SettingsDialogs::live().chooseFolders;
    detectionpane::addWatchedFolders(services_.preferences, choose(window(), services_.layout.homeDirectory()));
}

void DetectionSettingsPane::addTypedApplication() {
    if (detectionpane::addIgnoredApplication(services_.preferences, field_->text()))
        field_->clear();
}

void DetectionSettingsPane::chooseApplication() {
    const auto choose = services_.dialogs.chooseApplication ? services_.dialogs.chooseApplication
                                                            : SettingsDialogs::live().chooseApplication;
    if (const std::optional<QString> identifier =
            choose(window(), services_.installedApplications.installedApplications()))
        detectionpane::addChosenApplication(services_.preferences, *identifier);
}

} // namespace tarnwell
