#pragma once

#include "settings/widgets/SettingsScaffolding.h"
#include "settings/widgets/SettingsServices.h"

class QComboBox;
class QPushButton;

namespace tarnwell {

class UpdateAvailabilityBanner;

// Launch at login, where the application shows itself (tray, taskbar), its appearance and the update
// controls. Applying the tray, taskbar and appearance choices to the running application is the shell's
// work: the pane only stores them.
class GeneralSettingsPane : public SettingsPaneContainer {
    Q_OBJECT
public:
    explicit GeneralSettingsPane(const SettingsServices& services, QWidget* parent = nullptr);

    SettingsToggleRow* launchAtLoginRow() const { return launchAtLogin_; }
    SettingsToggleRow* trayRow() const { return tray_; }
    SettingsToggleRow* taskbarRow() const { return taskbar_; }
    SegmentedPicker* appearancePicker() const { return appearance_; }
    QComboBox* cadencePicker() const { return cadence_; }
    SettingsRow* versionRow() const { return versionRow_; }
    QPushButton* updateButton() const { return updateButton_; }
    UpdateAvailabilityBanner* banner() const { return banner_; }

private:
    void refresh();

    const SettingsServices& services_;
    SettingsToggleRow* launchAtLogin_;
    SettingsToggleRow* tray_;
    SettingsToggleRow* taskbar_;
    SegmentedPicker* appearance_;
    QComboBox* cadence_;
    SettingsRow* versionRow_;
    QPushButton* updateButton_;
    UpdateAvailabilityBanner* banner_;
};

} // namespace tarnwell
