#pragma once

#include "settings/widgets/SettingsScaffolding.h"
#include "settings/widgets/SettingsServices.h"

namespace tarnwell {

// The memory-budget warning with its ceiling, the battery saver, and the tools still to come. The
// budget watcher and the battery saver read these preferences on every sample; the pane only stores
// them.
class AdvancedSettingsPane : public SettingsPaneContainer {
    Q_OBJECT
public:
    explicit AdvancedSettingsPane(const SettingsServices& services, QWidget* parent = nullptr);

    SettingsToggleRow* budgetRow() const { return budget_; }
    // Shown only while the warning is on.
    SettingsRow* ceilingRow() const { return ceiling_; }
    SettingsStepper* ceilingStepper() const { return stepper_; }
    SettingsToggleRow* batterySaverRow() const { return batterySaver_; }

private:
    void refresh();

    AppPreferences& prefs_;
    SettingsToggleRow* budget_;
    SettingsRow* ceiling_;
    SettingsStepper* stepper_;
    SettingsToggleRow* batterySaver_;
};

} // namespace tarnwell
