#include "settings/widgets/AdvancedSettingsPane.h"

#include "preferences/AppPreferences.h"
#include "settings/AdvancedPaneRules.h"
#include "settings/SettingChangeReporter.h"

#include <QVBoxLayout>

namespace tarnwell {

AdvancedSettingsPane::AdvancedSettingsPane(const SettingsServices& services, QWidget* parent)
    : SettingsPaneContainer(QStringLiteral("Advanced"), QStringLiteral("Budgets, shortcuts and tooling."), parent),
      prefs_(services.preferences) {
    AppPreferences& prefs = prefs_;
    AnalyticsTracking& analytics = services.analytics;

    auto* budget = new SettingsSection(QStringLiteral("Memory budget"));
    budget_ = new SettingsToggleRow(
        QStringLiteral("Warn when models exceed a memory ceiling"),
        QStringLiteral("A calm heads-up when loaded models use more RAM than you'd like. Tarnwell never unloads "
                       "anything for you."),
        false,
        preferenceBinding(prefs, &AppPreferences::ramBudgetWarningEnabled, &AppPreferences::setRamBudgetWarningEnabled,
                          &AppPreferences::ramBudgetWarningEnabledChanged),
        AnalyticsToken("ram_budget_warning_enabled"), analytics);
    stepper_ = new SettingsStepper(advancedpane::ceilingMinimum, advancedpane::ceilingMaximum, advancedpane::ceilingText);
    stepper_->setAccessibleName(QStringLiteral("Memory ceiling"));
    // The figure can be typed as well as stepped.
    stepper_->makeEditable(QStringLiteral("GB"));
    connect(stepper_, &SettingsStepper::stepped, this, [&prefs](qint64 gigabytes) { prefs.setRamBudgetCeilingGB(gigabytes); });
    ceiling_ = new SettingsRow(QStringLiteral("Memory ceiling"),
                               QStringLiteral("Warn once the memory held by loaded models rises above this."), false,
                               stepper_);
    // The ceiling reports only while its row is on screen, so it follows the row's own showing.
    advancedpane::reportCeiling(*new SettingChangeReporter(ceiling_, analytics), prefs);
    budget->addRow(budget_);
    budget->addRow(ceiling_);
    addItem(budget);
    addItem(new SettingsFootnote(QStringLiteral("Warn-only for now. Automatic unloading arrives later.")));

    auto* battery = new SettingsSection(QStringLiteral("Battery saver"));
    batterySaver_ = new SettingsToggleRow(
        QStringLiteral("Pause background models on battery"),
        QStringLiteral("While unplugged, unload idle Ollama models so they stop drawing power. Switches back on "
                       "their own when you use them again."),
        false,
        preferenceBinding(prefs, &AppPreferences::batterySaverEnabled, &AppPreferences::setBatterySaverEnabled,
                          &AppPreferences::batterySaverEnabledChanged),
        AnalyticsToken("battery_saver_enabled"), analytics);
    battery->addRow(batterySaver_);
    addItem(battery);
    addItem(new SettingsFootnote(QStringLiteral(
        "Only runtimes with a real unload hook (Ollama today) can be paused. Apps that keep a model inside their "
        "own process are left running — quit them yourself to free that memory.")));

    auto* later = new SettingsSection(QStringLiteral("Coming later"));
    auto* block = new QWidget;
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(14, 13, 14, 13);
    blockLayout->setSpacing(6);
    blockLayout->addWidget(
        new SettingsLabel(QStringLiteral("More Advanced tools on the way"), TextRole::text, 13.5, QFont::DemiBold));
    // Our own text with the command's name in code style; nothing from outside goes into it.
    auto* tools = new SettingsLabel(QString(), TextRole::text2, 12.5, QFont::Normal, true);
    tools->setTextFormat(Qt::RichText);
    tools->setText(QStringLiteral("A global shortcut for the popover and an <code>tarnwell</code> command-line tool "
                                  "arrive in a later release. When they land, they'll show up here."));
    blockLayout->addWidget(tools);
    later->addRow(block);
    addItem(later);

    connect(&prefs, &AppPreferences::ramBudgetWarningEnabledChanged, this, &AdvancedSettingsPane::refresh);
    connect(&prefs, &AppPreferences::ramBudgetCeilingGBChanged, this, &AdvancedSettingsPane::refresh);
    refresh();
}

void AdvancedSettingsPane::refresh() {
    stepper_->setValue(prefs_.ramBudgetCeilingGB());
    ceiling_->setVisible(prefs_.ramBudgetWarningEnabled());
}

} // namespace tarnwell
