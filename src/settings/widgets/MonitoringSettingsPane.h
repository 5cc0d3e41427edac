#pragma once

#include "settings/widgets/SettingsScaffolding.h"
#include "settings/widgets/SettingsServices.h"

class QSlider;

namespace tarnwell {

// How often sampling runs, whether it goes on on battery, with the window closed and while the user is
// idle, and what each sample measures. The sampling loop reads these settings at its next pass.
class MonitoringSettingsPane : public SettingsPaneContainer {
    Q_OBJECT
public:
    explicit MonitoringSettingsPane(const SettingsServices& services, QWidget* parent = nullptr);

    QSlider* intervalSlider() const { return slider_; }
    PaletteLabel* intervalText() const { return intervalText_; }
    SettingsToggleRow* pauseRow() const { return pause_; }
    SettingsRow* idleAfterRow() const { return idleAfter_; }
    SettingsStepper* idleStepper() const { return stepper_; }

private:
    void refresh();

    AppPreferences& prefs_;
    QSlider* slider_;
    PaletteLabel* intervalText_;
    SettingsToggleRow* pause_;
    SettingsRow* idleAfter_;
    SettingsStepper* stepper_;
};

} // namespace tarnwell
