#pragma once

#include "settings/widgets/SettingsScaffolding.h"
#include "settings/widgets/SettingsServices.h"

class QPushButton;

namespace tarnwell {

class FeedbackSection;
class UpdateAvailabilityBanner;

// The product and its version, the update command and state, how crash reporting stands, the privacy
// policy and the feedback form. Edits no preference and sends no event of its own.
class AboutSettingsPane : public SettingsPaneContainer {
    Q_OBJECT
public:
    explicit AboutSettingsPane(const SettingsServices& services, QWidget* parent = nullptr);

    SettingsLabel* versionLabel() const { return version_; }
    QPushButton* updateButton() const { return update_; }
    UpdateAvailabilityBanner* banner() const { return banner_; }
    SettingsFootnote* updatesFootnote() const { return updatesFootnote_; }
    SettingsRow* crashReportsRow() const { return crashReports_; }
    QAbstractButton* privacyButton() const { return privacy_; }
    FeedbackSection* feedback() const { return feedback_; }

private:
    void refreshUpdates();

    const SettingsServices& services_;
    SettingsLabel* version_;
    QPushButton* update_;
    UpdateAvailabilityBanner* banner_;
    SettingsFootnote* updatesFootnote_;
    SettingsRow* crashReports_;
    QAbstractButton* privacy_;
    FeedbackSection* feedback_;
};

} // namespace tarnwell
