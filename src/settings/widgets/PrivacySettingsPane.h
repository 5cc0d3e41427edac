#pragma once

#include "settings/widgets/SettingsScaffolding.h"
#include "settings/widgets/SettingsServices.h"

class QComboBox;

namespace tarnwell {

// What the system keeps and what it sends, with the controls for both: the privacy controls of the
// telemetry (crash reports, usage statistics, local diagnostics), the known-applications list switch,
// how long measurements stay, an export of the diagnostics and the deletion of the last-used record.
// The footnote shows the outcome of the last export or deletion. Sends no event of its own.
class PrivacySettingsPane : public SettingsPaneContainer {
    Q_OBJECT
public:
    explicit PrivacySettingsPane(const SettingsServices& services, QWidget* parent = nullptr);

    // What the card at the top promises about what this build sends.
    QLabel* promiseLabel() const { return promise_; }
    SettingsToggleRow* registryRow() const { return registry_; }
    PrivacySettingsView* privacyControls() const { return controls_; }
    QComboBox* retentionPicker() const { return retention_; }
    QAbstractButton* exportButton() const { return export_; }
    QAbstractButton* deleteButton() const { return delete_; }
    SettingsFootnote* footnote() const { return footnote_; }

    // "Export my data", and "Delete all history" (asks first; deletes on "Delete").
    void exportData();
    void confirmAndDeleteHistory();

private:
    void refreshRetention();
    void showStatus(const std::optional<QString>& message);

    const SettingsServices& services_;
    PrivacySettingsView::Services controlServices_;
    QLabel* promise_;
    SettingsToggleRow* registry_;
    PrivacySettingsView* controls_;
    QComboBox* retention_;
    QAbstractButton* export_;
    QAbstractButton* delete_;
    SettingsFootnote* footnote_;
};

} // namespace tarnwell
