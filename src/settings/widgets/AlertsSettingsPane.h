#pragma once

#include "settings/widgets/SettingsScaffolding.h"
#include "settings/widgets/SettingsServices.h"

class QComboBox;
class QTimeEdit;

namespace tarnwell {

// When Tarnwell interrupts the user: the master switch, which alerts, the runaway-memory guard, how
// alerts are delivered and the nightly quiet hours. The watchers read these settings on every sample;
// the pane calls none of them.
class AlertsSettingsPane : public SettingsPaneContainer {
    Q_OBJECT
public:
    explicit AlertsSettingsPane(const SettingsServices& services, QWidget* parent = nullptr);

    SettingsToggleRow* notificationsRow() const { return master_; }
    SettingsToggleRow* backgroundLoadRow() const { return backgroundLoad_; }
    SettingsToggleRow* idleModelRow() const { return idleModel_; }
    SettingsRow* idleAfterRow() const { return idleAfter_; }
    QComboBox* idleMinutesPicker() const { return idleMinutes_; }
    SettingsToggleRow* guardRow() const { return guard_; }
    SettingsToggleRow* guardAlertsRow() const { return guardAlerts_; }
    SettingsToggleRow* guardAutoUnloadRow() const { return guardAutoUnload_; }
    QComboBox* deliveryPicker() const { return delivery_; }
    SettingsToggleRow* quietHoursRow() const { return quietHours_; }
    SettingsRow* fromRow() const { return from_; }
    SettingsRow* toRow() const { return to_; }
    QTimeEdit* fromPicker() const { return fromTime_; }
    QTimeEdit* toPicker() const { return toTime_; }

private:
    void refresh();

    AppPreferences& prefs_;
    SettingsToggleRow* master_;
    SettingsToggleRow* backgroundLoad_;
    SettingsToggleRow* idleModel_;
    SettingsRow* idleAfter_;
    QComboBox* idleMinutes_;
    SettingsToggleRow* guard_;
    SettingsToggleRow* guardAlerts_;
    SettingsToggleRow* guardAutoUnload_;
    QComboBox* delivery_;
    SettingsToggleRow* quietHours_;
    SettingsRow* from_;
    SettingsRow* to_;
    QTimeEdit* fromTime_;
    QTimeEdit* toTime_;
};

} // namespace tarnwell
