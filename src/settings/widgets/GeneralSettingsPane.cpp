#include "settings/widgets/GeneralSettingsPane.h"

#include "distribution/UpdaterController.h"
#include "distribution/widgets/UpdateAvailabilityBanner.h"
#include "preferences/AppPreferences.h"
#include "settings/GeneralPaneRules.h"
#include "settings/SettingChangeReporter.h"

#include <QComboBox>
#include <QPushButton>

namespace tarnwell {

GeneralSettingsPane::GeneralSettingsPane(const SettingsServices& services, QWidget* parent)
    : SettingsPaneContainer(QStringLiteral("General"), QStringLiteral("How Tarnwell starts up and where it appears."),
                            parent),
      services_(services) {
    AppPreferences& prefs = services.preferences;
    UpdaterController& updater = services.updater;

    auto* startup = new SettingsSection(QStringLiteral("Startup"));
    const QString launchCaption = QStringLiteral("Start watching as soon as you log in.");
    launchAtLogin_ = new SettingsToggleRow(
        QStringLiteral("Launch at login"), launchCaption, false,
        preferenceBinding(prefs, &AppPreferences::launchAtLogin, &AppPreferences::setLaunchAtLogin,
                          &AppPreferences::launchAtLoginChanged),
        AnalyticsToken("launch_at_login"), services.analytics, [this, launchCaption](bool enabled) {
            const std::optional<QString> failure =
                generalpane::applyLaunchAtLogin(enabled, services_.launchAtLogin, services_.preferences);
            if (failure)
                launchAtLogin_->setCaption(*failure, true);
            else
                launchAtLogin_->setCaption(launchCaption);
        });
    startup->addRow(launchAtLogin_);
    addItem(startup);

    auto* appears = new SettingsSection(QStringLiteral("Where it appears"));
    tray_ = new SettingsToggleRow(QStringLiteral("Show in the tray"), std::nullopt, false,
                                  preferenceBinding(prefs, &AppPreferences::showInMenuBar,
                                                    &AppPreferences::setShowInMenuBar,
                                                    &AppPreferences::showInMenuBarChanged),
                                  AnalyticsToken("show_in_menu_bar"), services.analytics);
    taskbar_ = new SettingsToggleRow(QStringLiteral("Show in the taskbar"),
                                     QStringLiteral("Turn off to run as a tray app only."), false,
                                     preferenceBinding(prefs, &AppPreferences::showInDock,
                                                       &AppPreferences::setShowInDock,
                                                       &AppPreferences::showInDockChanged),
                                     AnalyticsToken("show_in_dock"), services.analytics);
    QStringList appearanceTitles;
    for (const auto& [choice, title] : generalpane::appearanceChoices())
        appearanceTitles << title;
    appearance_ = new SegmentedPicker(appearanceTitles);
    appearance_->setAccessibleName(QStringLiteral("Appearance"));
    connect(appearance_, &SegmentedPicker::activated, this, [&prefs](int index) {
        prefs.setAppearance(generalpane::appearanceChoices().at(index).first);
    });
    appears->addRow(tray_);
    appears->addRow(taskbar_);
    appears->addRow(new SettingsRow(QStringLiteral("Appearance"), std::nullopt, false, appearance_));
    appears->addRow(new SettingsRow(QStringLiteral("Language"), std::nullopt, false,
                                    new SettingsLabel(QStringLiteral("System"), TextRole::text3, 12.5)));
    addItem(appears);
    addItem(new SettingsFootnote(QStringLiteral("Only System is available for now — Tarnwell isn't localized yet.")));

    banner_ = new UpdateAvailabilityBanner(updater);
    addItem(banner_);

    auto* updates = new SettingsSection(QStringLiteral("Updates"));
    cadence_ = settingsPicker(QStringLiteral("Check for updates"));
    for (const auto& [choice, title] : generalpane::cadenceChoices())
        cadence_->addItem(title);
    connect(cadence_, &QComboBox::activated, this, [&prefs](int index) {
        if (index >= 0)
            prefs.setUpdateCadence(generalpane::cadenceChoices().at(index).first);
    });
    updates->addRow(new SettingsRow(QStringLiteral("Check for updates"), std::nullopt, false, cadence_));
    updateButton_ = static_cast<QPushButton*>(smallButton(QString()));
    connect(updateButton_, &QPushButton::clicked, &updater, &UpdaterController::checkForUpdates);
    versionRow_ = new SettingsRow(generalpane::versionLine(services.bundle), QString(), false, updateButton_);
    updates->addRow(versionRow_);
    addItem(updates);

    auto* reporter = new SettingChangeReporter(this, services.analytics);
    generalpane::reportChoices(*reporter, prefs, updater);

    connect(&prefs, &AppPreferences::appearanceChanged, this, &GeneralSettingsPane::refresh);
    connect(&prefs, &AppPreferences::updateCadenceChanged, this, &GeneralSettingsPane::refresh);
    connect(&updater, &UpdaterController::updatePhaseChanged, this, &GeneralSettingsPane::refresh);
    connect(&updater, &UpdaterController::availableVersionChanged, this, &GeneralSettingsPane::refresh);
    connect(&updater, &UpdaterController::isConfiguredChanged, this, &GeneralSettingsPane::refresh);
    refresh();
}

void GeneralSettingsPane::refresh() {
    const AppPreferences& prefs = services_.preferences;
    const UpdaterController& updater = services_.updater;
    const QSignalBlocker appearanceBlocker(appearance_);
    const QSignalBlocker cadenceBlocker(cadence_);
    const auto appearances = generalpane::appearanceChoices();
    for (int i = 0; i < appearances.size(); ++i) {
        if (appearances[i].first == prefs.appearance())
            appearance_->setCurrentIndex(i);
    }
    const auto cadences = generalpane::cadenceChoices();
    for (int i = 0; i < cadences.size(); ++i) {
        if (cadences[i].first == prefs.updateCadence())
            cadence_->setCurrentIndex(i);
    }
    cadence_->setEnabled(updater.isConfigured());
    updateButton_->setText(generalpane::updateButtonTitle(updater.updatePhase()));
    updateButton_->setEnabled(updater.isConfigured());
    versionRow_->setCaption(generalpane::updateStatusCaption(updater.isConfigured(), updater.updatePhase(),
                                                             updater.availableVersion()));
}

} // namespace tarnwell
