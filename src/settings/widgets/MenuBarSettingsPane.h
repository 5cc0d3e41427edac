#pragma once

#include "settings/widgets/SettingsScaffolding.h"
#include "settings/widgets/SettingsServices.h"

class QComboBox;

namespace tarnwell {

// What the tray icon shows and what its popover holds. The tray follows these preferences by itself
// at once; the pane only stores them. The rows of features still to come show fixed text and bind
// nothing.
class MenuBarSettingsPane : public SettingsPaneContainer {
    Q_OBJECT
public:
    explicit MenuBarSettingsPane(const SettingsServices& services, QWidget* parent = nullptr);

    QComboBox* displayModePicker() const { return displayMode_; }
    SettingsToggleRow* memorySummaryRow() const { return memorySummary_; }
    SettingsToggleRow* loadedModelsRow() const { return loadedModels_; }
    SettingsRow* maxRowsRow() const { return maxRows_; }
    SettingsStepper* rowsStepper() const { return stepper_; }
    SettingsToggleRow* quickTogglesRow() const { return quickToggles_; }
    SettingsToggleRow* reclaimShortcutRow() const { return reclaimShortcut_; }

private:
    void refresh();

    AppPreferences& prefs_;
    QComboBox* displayMode_;
    SettingsToggleRow* memorySummary_;
    SettingsToggleRow* loadedModels_;
    SettingsRow* maxRows_;
    SettingsStepper* stepper_;
    SettingsToggleRow* quickToggles_;
    SettingsToggleRow* reclaimShortcut_;
};

} // namespace tarnwell
