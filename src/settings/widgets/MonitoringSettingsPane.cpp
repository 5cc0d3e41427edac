#include "settings/widgets/MonitoringSettingsPane.h"

#include "preferences/AppPreferences.h"
#include "settings/MonitoringPaneRules.h"
#include "settings/SettingChangeReporter.h"
#include "settings/SettingsTexts.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QVBoxLayout>

namespace tarnwell {

MonitoringSettingsPane::MonitoringSettingsPane(const SettingsServices& services, QWidget* parent)
    : SettingsPaneContainer(QStringLiteral("Monitoring"),
                            QStringLiteral("How often Tarnwell looks, and what it measures."), parent),
      prefs_(services.preferences) {
    AppPreferences& prefs = prefs_;
    AnalyticsTracking& analytics = services.analytics;

    auto* sampling = new SettingsSection(QStringLiteral("Sampling"));

    // The interval block: its own two lines, not a row.
    auto* block = new QWidget;
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(14, 12, 14, 12);
    blockLayout->setSpacing(11);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new SettingsLabel(QStringLiteral("How often to sample"), TextRole::text, 13.5));
    texts->addWidget(new SettingsLabel(QStringLiteral("Faster is more responsive and uses slightly more power."),
                                      TextRole::text2, 11.5, QFont::Normal, true));
    heading->addLayout(texts, 1);
    heading->addSpacing(8);
    intervalText_ = new SettingsLabel(QString(), TextRole::text, 13, QFont::DemiBold);
    heading->addWidget(intervalText_, 0, Qt::AlignVCenter);
    blockLayout->addLayout(heading);
    auto* sliderLine = new QHBoxLayout;
    sliderLine->setSpacing(10);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setAccessibleName(QStringLiteral("How often to sample"));
    slider_->setRange(int(monitoringpane::intervalMinimum), int(monitoringpane::intervalMaximum));
    slider_->setSingleStep(int(monitoringpane::intervalStep));
    slider_->setPageStep(int(monitoringpane::intervalStep));
    sliderLine->addWidget(new SettingsLabel(QStringLiteral("10 s"), TextRole::text3, 11));
    sliderLine->addWidget(slider_, 1);
    sliderLine->addWidget(new SettingsLabel(QStringLiteral("5 min"), TextRole::text3, 11));
    blockLayout->addLayout(sliderLine);
    // Every position the thumb passes is stored at once, so the text and the setting follow it.
    connect(slider_, &QSlider::valueChanged, this,
            [&prefs](int position) { prefs.setSamplingIntervalSeconds(monitoringpane::sliderSeconds(position)); });
    sampling->addRow(block);

    sampling->addRow(new SettingsToggleRow(
        QStringLiteral("Keep monitoring on battery"), QStringLiteral("Turn off to relax sampling while unplugged."),
        false,
        preferenceBinding(prefs, &AppPreferences::monitorOnBattery, &AppPreferences::setMonitorOnBattery,
                       &AppPreferences::monitorOnBatteryChanged),
        AnalyticsToken("monitor_on_battery"), analytics));
    sampling->addRow(new SettingsToggleRow(
        QStringLiteral("Keep watching when the window is closed"), std::nullopt, false,
        preferenceBinding(prefs, &AppPreferences::backgroundScanning, &AppPreferences::setBackgroundScanning,
                       &AppPreferences::backgroundScanningChanged),
        AnalyticsToken("background_scanning"), analytics));
    pause_ = new SettingsToggleRow(
        QStringLiteral("Pause when the computer is idle"), monitoringpane::idleCaption(prefs.idleThresholdMinutes()),
        false,
        preferenceBinding(prefs, &AppPreferences::pauseWhenIdle, &AppPreferences::setPauseWhenIdle,
                       &AppPreferences::pauseWhenIdleChanged),
        AnalyticsToken("pause_when_idle"), analytics);
    sampling->addRow(pause_);
    stepper_ = new SettingsStepper(monitoringpane::idleMinimum, monitoringpane::idleMaximum, minutesText);
    stepper_->setAccessibleName(QStringLiteral("Idle after"));
    connect(stepper_, &SettingsStepper::stepped, this, [&prefs](qint64 minutes) { prefs.setIdleThresholdMinutes(minutes); });
    idleAfter_ = new SettingsRow(QStringLiteral("Idle after"), std::nullopt, false, stepper_);
    sampling->addRow(idleAfter_);
    addItem(sampling);
    addItem(new SettingsFootnote(
        QStringLiteral("Background scanning and idle pause are persisted; they apply on the next scan cycle.")));

    auto* measure = new SettingsSection(QStringLiteral("What to measure"));
    measure->addRow(new SettingsToggleRow(
        QStringLiteral("GPU"), QStringLiteral("Small extra overhead per sample."), false,
        preferenceBinding(prefs, &AppPreferences::sampleGPUAndANE, &AppPreferences::setSampleGPUAndANE,
                       &AppPreferences::sampleGPUAndANEChanged),
        AnalyticsToken("sample_gpu_and_ane"), analytics));
    measure->addRow(new SettingsToggleRow(
        QStringLiteral("Tokens per second"), QStringLiteral("Only measured while a model is generating."), false,
        preferenceBinding(prefs, &AppPreferences::measureTokensPerSecond, &AppPreferences::setMeasureTokensPerSecond,
                       &AppPreferences::measureTokensPerSecondChanged),
        AnalyticsToken("measure_tokens_per_second"), analytics));
    addItem(measure);
    addItem(new SettingsFootnote(QStringLiteral(
        "GPU sampling applies on the next scan. Tokens-per-second is persisted; the live metric hook is not active yet.")));

    monitoringpane::reportInterval(*new SettingChangeReporter(this, analytics), prefs);
    // The stepper reports only while its row is on screen, so it follows the row's own showing.
    monitoringpane::reportIdleThreshold(*new SettingChangeReporter(idleAfter_, analytics), prefs);

    connect(&prefs, &AppPreferences::samplingIntervalSecondsChanged, this, &MonitoringSettingsPane::refresh);
    connect(&prefs, &AppPreferences::idleThresholdMinutesChanged, this, &MonitoringSettingsPane::refresh);
    connect(&prefs, &AppPreferences::pauseWhenIdleChanged, this, &MonitoringSettingsPane::refresh);
    refresh();
}

void MonitoringSettingsPane::refresh() {
    const qint64 seconds = prefs_.samplingIntervalSeconds();
    intervalText_->setText(monitoringpane::samplingIntervalText(seconds));
    {
        const QSignalBlocker blocker(slider_);
        slider_->setValue(int(seconds));
    }
    const qint64 minutes = prefs_.idleThresholdMinutes();
    pause_->setCaption(monitoringpane::idleCaption(minutes));
    stepper_->setValue(minutes);
    idleAfter_->setVisible(prefs_.pauseWhenIdle());
}

} // namespace tarnwell
