#include "telemetry/privacy/widgets/PrivacySettingsView.h"

#include "ui/widgets/TextColor.h"

#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/HostedAnalyticsBackend.h"
#include "telemetry/crash/CrashReporting.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"
#include "telemetry/privacy/PrivacyTexts.h"
#include "platform/FileRevealing.h"
#include "ui/Palette.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SeparatorLine.h"
#include "ui/widgets/SlimScrollBars.h"
#include "ui/widgets/SwitchControl.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

// A recessed card: a rounded rectangle in the palette's sunken colour.
class SunkenCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, paletteOf(this).sunken);
    }
};

QLabel* makeLabel(qreal points, QFont::Weight weight = QFont::Normal, bool wraps = false) {
    auto* label = new QLabel;
    label->setFont(designFont(points, weight));
    label->setWordWrap(wraps);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A switch row: the title over its caption, the switch at the trailing edge.
SwitchControl* addSwitchRow(QVBoxLayout* card, QLabel* title, QLabel* caption) {
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    texts->addWidget(caption);
    row->addLayout(texts, 1);
    auto* toggle = new SwitchControl;
    toggle->setAccessibleName(title->text());
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    card->addLayout(row);
    return toggle;
}

} // namespace

std::optional<QString> PrivacySettingsView::chooseArchiveLocation(QWidget* parent, const QString& proposedPath) {
    QFileDialog dialog(parent, privacytexts::exportButton(), proposedPath, QStringLiteral("Zip archives (*.zip)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without the suffix is saved as a zip; the dialog then asks before replacing that file.
    dialog.setDefaultSuffix(QStringLiteral("zip"));
    dialog.selectFile(proposedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

PrivacySettingsView::Services PrivacySettingsView::liveServices(CrashReporting& crashReporting,
                                                                Analytics& analytics,
                                                                LocalDiagnosticsStore& store,
                                                                FileRevealing& revealer,
                                                                QWidget* dialogParent) {
    Services services;
    services.hasAnalyticsKey = HostedAnalyticsBackend::isConfigured(BundleInfo::fromBuild());
    services.hasCrashEndpoint = [&crashReporting] { return !crashReporting.dsn().isEmpty(); };
    services.crashReportingEnabled = crashReporting.isEnabled();
    services.analyticsEnabled = analytics.isEnabled();
    services.setCrashReportingEnabled = [&crashReporting](bool on) { crashReporting.setEnabled(on); };
    services.setAnalyticsEnabled = [&analytics](bool on) { analytics.setEnabled(on); };
    services.diagnosticsDirectory = [&store] {
        store.ensureDirectory();
        return store.diagnosticsDirectory();
    };
    services.exportDiagnostics = [&store] { return store.exportDiagnostics(); };
    services.chooseSaveLocation = [dialogParent](const QString& proposedName) {
        return chooseArchiveLocation(dialogParent, QDir::home().filePath(proposedName));
    };
    // A failed reveal is not reported.
    services.revealFolder = [&revealer](const QString& folder) { revealWithoutWaiting(revealer, folder); };
    services.confirmTestCrash = [dialogParent](const QString& title, const QString& message) {
        QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::NoButton, dialogParent);
        QPushButton* crash = box.addButton(QStringLiteral("Crash now"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == crash;
    };
    services.triggerTestCrash = [&crashReporting] { crashReporting.triggerTestCrash(); };
    return services;
}

PrivacySettingsView::PrivacySettingsView(Services services, QWidget* parent)
    : QScrollArea(parent), services_(std::move(services)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    drawScrollBarsInPalette(this);

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setSpacing(18);
    stack->setContentsMargins(18, 18, 18, 18);
    content->setMaximumWidth(560 + 36);

    auto* explanation = new QVBoxLayout;
    explanation->setSpacing(6);
    headline_ = makeLabel(13.5, QFont::Normal, true);
    usageParagraph_ = makeLabel(12, QFont::Normal, true);
    crashParagraph_ = makeLabel(12, QFont::Normal, true);
    explanation->addWidget(headline_);
    explanation->addWidget(usageParagraph_);
    explanation->addWidget(crashParagraph_);
    stack->addLayout(explanation);

    auto* switches = new SunkenCard;
    auto* switchStack = new QVBoxLayout(switches);
    switchStack->setSpacing(12);
    switchStack->setContentsMargins(14, 14, 14, 14);
    usageTitle_ = makeLabel(13.5);
    usageCaption_ = makeLabel(11.5, QFont::Normal, true);
    usageTitle_->setText(privacytexts::usageTitle());
    analyticsSwitch_ = addSwitchRow(switchStack, usageTitle_, usageCaption_);
    usageFootnote_ = makeLabel(11.5, QFont::Normal, true);
    switchStack->addWidget(usageFootnote_);
    // The hairline between the rows of a card, as on every Settings card.
    switchStack->addWidget(new SeparatorLine(&Palette::separator2));
    crashTitle_ = makeLabel(13.5);
    crashCaption_ = makeLabel(11.5, QFont::Normal, true);
    crashTitle_->setText(privacytexts::crashTitle());
    crashSwitch_ = addSwitchRow(switchStack, crashTitle_, crashCaption_);
    crashFootnote_ = makeLabel(11.5, QFont::Normal, true);
    switchStack->addWidget(crashFootnote_);
    stack->addWidget(switches);

    auto* diagnostics = new SunkenCard;
    auto* diagnosticsStack = new QVBoxLayout(diagnostics);
    diagnosticsStack->setSpacing(10);
    diagnosticsStack->setContentsMargins(14, 14, 14, 14);
    diagnosticsTitle_ = makeLabel(13.5, QFont::DemiBold);
    diagnosticsText_ = makeLabel(11.5, QFont::Normal, true);
    diagnosticsStack->addWidget(diagnosticsTitle_);
    diagnosticsStack->addWidget(diagnosticsText_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    revealButton_ = new QPushButton(privacytexts::revealButton());
    exportButton_ = new QPushButton(privacytexts::exportButton());
    testCrashButton_ = new QPushButton(privacytexts::testCrashButton());
    for (QPushButton* button : {revealButton_, exportButton_, testCrashButton_}) {
        button->setFont(designFont(12));
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    diagnosticsStack->addLayout(buttons);
    exportErrorLabel_ = makeLabel(11.5, QFont::Normal, true);
    diagnosticsStack->addWidget(exportErrorLabel_);
    stack->addWidget(diagnostics);

    statusLabel_ = makeLabel(11.5);
    stack->addWidget(statusLabel_);
    stack->addStretch(1);
    setWidget(content);
    cards_ = {switches, diagnostics};

    analyticsSwitch_->setChecked(services_.analyticsEnabled);
    crashSwitch_->setChecked(services_.crashReportingEnabled);
    connect(analyticsSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (services_.setAnalyticsEnabled)
            services_.setAnalyticsEnabled(on);
        refreshTexts();
    });
    connect(crashSwitch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (services_.setCrashReportingEnabled)
            services_.setCrashReportingEnabled(on);
        refreshTexts();
    });
    connect(revealButton_, &QPushButton::clicked, this, &PrivacySettingsView::revealLogFolder);
    connect(exportButton_, &QPushButton::clicked, this, &PrivacySettingsView::exportDiagnostics);
    connect(testCrashButton_, &QPushButton::clicked, this, &PrivacySettingsView::offerTestCrash);

    refreshTexts();
    applyColors();
}

bool PrivacySettingsView::analyticsEnabled() const {
    return analyticsSwitch_->isChecked();
}

bool PrivacySettingsView::crashReportingEnabled() const {
    return crashSwitch_->isChecked();
}

void PrivacySettingsView::refreshTexts() {
    // The build's facts are read on every refresh, as they are on every drawing.
    const bool key = services_.hasAnalyticsKey;
    const bool endpoint = services_.hasCrashEndpoint && services_.hasCrashEndpoint();
    headline_->setText(privacytexts::headline());
    usageParagraph_->setText(privacytexts::usageParagraph(key));
    crashParagraph_->setText(privacytexts::crashParagraph(endpoint));
    usageCaption_->setText(privacytexts::usageCaption(analyticsEnabled(), key));
    usageFootnote_->setText(privacytexts::usageFootnote());
    usageFootnote_->setVisible(!key);
    crashCaption_->setText(privacytexts::crashCaption(crashReportingEnabled(), endpoint));
    crashFootnote_->setText(privacytexts::crashFootnote());
    crashFootnote_->setVisible(!endpoint);
    diagnosticsTitle_->setText(privacytexts::diagnosticsTitle());
    diagnosticsText_->setText(privacytexts::diagnosticsText());
    exportErrorLabel_->setText(exportError_.value_or(QString()));
    exportErrorLabel_->setVisible(exportError_.has_value());
    statusLabel_->setText(
        privacytexts::statusLine(crashReportingEnabled(), endpoint, analyticsEnabled(), key));
}

void PrivacySettingsView::applyColors() {
    const Palette& palette = paletteOf(this);
    for (QLabel* label : {headline_, usageTitle_, crashTitle_, diagnosticsTitle_})
        setTextColor(label, palette.text);
    for (QLabel* label : {usageParagraph_, crashParagraph_, usageCaption_, crashCaption_, diagnosticsText_})
        setTextColor(label, palette.text2);
    for (QLabel* label : {usageFootnote_, crashFootnote_, exportErrorLabel_})
        setTextColor(label, palette.warn);
    setTextColor(statusLabel_, palette.text3);
    for (QWidget* card : cards_)
        card->update();
}

void PrivacySettingsView::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void PrivacySettingsView::revealLogFolder() {
    if (!services_.diagnosticsDirectory || !services_.revealFolder)
        return;
    services_.revealFolder(services_.diagnosticsDirectory());
}

void PrivacySettingsView::exportDiagnostics() {
    exportError_.reset();
    refreshTexts();
    if (!services_.exportDiagnostics)
        return;
    const DiagnosticsExport result = services_.exportDiagnostics();
    if (!result.succeeded()) {
        exportError_ = privacytexts::exportError(result.errorDescription);
        refreshTexts();
        return;
    }
    const std::optional<QString> chosen =
        services_.chooseSaveLocation ? services_.chooseSaveLocation(QFileInfo(result.archivePath).fileName())
                                     : std::nullopt;
    // Cancelled: nothing of the export stays behind.
    if (!chosen || chosen->isEmpty()) {
        discardDiagnosticsExport(result.archivePath);
        return;
    }
    if (const std::optional<QString> error =
            saveDiagnosticsExport(result.archivePath, diagnosticsArchiveDestination(*chosen))) {
        exportError_ = privacytexts::exportError(*error);
        refreshTexts();
    }
}

void PrivacySettingsView::offerTestCrash() {
    const bool endpoint = services_.hasCrashEndpoint && services_.hasCrashEndpoint();
    if (!services_.confirmTestCrash ||
        !services_.confirmTestCrash(privacytexts::testCrashTitle(), privacytexts::testCrashMessage(endpoint)))
        return;
    if (services_.triggerTestCrash)
        services_.triggerTestCrash();
}

} // namespace tarnwell
