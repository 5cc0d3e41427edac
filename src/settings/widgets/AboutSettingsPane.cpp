#include "settings/widgets/AboutSettingsPane.h"

#include "distribution/UpdaterController.h"
#include "distribution/widgets/UpdateAvailabilityBanner.h"
#include "settings/AboutPaneRules.h"
#include "settings/GeneralPaneRules.h"
#include "settings/widgets/FeedbackSection.h"
#include "telemetry/privacy/UrlOpener.h"
#include "ui/widgets/BrandIcon.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell {

AboutSettingsPane::AboutSettingsPane(const SettingsServices& services, QWidget* parent)
    : SettingsPaneContainer(QStringLiteral("About"), QStringLiteral("The version you run, and how to reach us."),
                            parent),
      services_(services) {
    UpdaterController& updater = services.updater;

    auto* identity = new SunkenBlock;
    auto* identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(16, 16, 16, 16);
    identityRow->setSpacing(12);
    identityRow->addWidget(new BrandIcon(56, 14), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* product = new SettingsLabel(QStringLiteral("Tarnwell"), TextRole::text, 18, QFont::Bold);
    QFont productFont = product->font();
    productFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.36);
    product->setFont(productFont);
    version_ = new SettingsLabel(aboutpane::versionLine(services.bundle), TextRole::text2, 12.5);
    names->addWidget(product);
    names->addWidget(version_);
    identityRow->addLayout(names);
    identityRow->addStretch(1);
    update_ = static_cast<QPushButton*>(smallButton(QString()));
    connect(update_, &QPushButton::clicked, &updater, &UpdaterController::checkForUpdates);
    identityRow->addWidget(update_, 0, Qt::AlignVCenter);
    addItem(identity);

    banner_ = new UpdateAvailabilityBanner(updater);
    updatesFootnote_ = new SettingsFootnote(aboutpane::updatesNotConfiguredFootnote());
    addItem(banner_);
    addItem(updatesFootnote_);

    // Read once per showing: the pane is built anew each time it is shown.
    const PrivacySettingsView::Services crash =
        services.privacyControls ? services.privacyControls(this) : PrivacySettingsView::Services{};
    const bool endpoint = crash.hasCrashEndpoint && crash.hasCrashEndpoint();
    auto* crashSection = new SettingsSection;
    crashReports_ = new SettingsRow(
        QStringLiteral("Crash reports"), std::nullopt, false,
        new SettingsLabel(aboutpane::crashReportStatus(crash.crashReportingEnabled, endpoint),
                         TextRole::text2, 12));
    crashSection->addRow(crashReports_);
    addItem(crashSection);

    auto* support = new SettingsSection(QStringLiteral("Support"));
    privacy_ = smallButton(QStringLiteral("Open"));
    privacy_->setEnabled(services.privacyURL.has_value());
    connect(privacy_, &QAbstractButton::clicked, this, [this] {
        if (services_.privacyURL)
            services_.urlOpener.open(*services_.privacyURL);
    });
    support->addRow(new SettingsRow(QStringLiteral("Privacy policy"), std::nullopt, false, privacy_));
    support->addRow(new SettingsRow(QStringLiteral("Acknowledgements"), std::nullopt, false, comingSoonLabel()));
    addItem(support);

    feedback_ = new FeedbackSection(services.urlOpener, services.analytics, services_.bundle);
    addItem(feedback_);

    connect(&updater, &UpdaterController::updatePhaseChanged, this, &AboutSettingsPane::refreshUpdates);
    connect(&updater, &UpdaterController::isConfiguredChanged, this, &AboutSettingsPane::refreshUpdates);
    refreshUpdates();
}

void AboutSettingsPane::refreshUpdates() {
    const UpdaterController& updater = services_.updater;
    update_->setText(generalpane::updateButtonTitle(updater.updatePhase()));
    update_->setEnabled(updater.isConfigured());
    // The banner shows itself only while an update is pending, which needs a configured updater.
    updatesFootnote_->setVisible(!updater.isConfigured());
}

} // namespace tarnwell
