#include "settings/widgets/MenuBarSettingsPane.h"

#include "preferences/AppPreferences.h"
#include "settings/MenuBarPaneRules.h"
#include "settings/SettingChangeReporter.h"
#include "settings/SettingsPaneCatalogue.h"

#include <QComboBox>

namespace tarnwell {

MenuBarSettingsPane::MenuBarSettingsPane(const SettingsServices& services, QWidget* parent)
    : SettingsPaneContainer(settingsPaneTitle(SettingsPane::menuBar),
                            QStringLiteral("What shows in the tray, and what the popover contains."), parent),
      prefs_(services.preferences) {
    AppPreferences& prefs = prefs_;
    AnalyticsTracking& analytics = services.analytics;

    auto* inTray = new SettingsSection(QStringLiteral("In the tray"));
    displayMode_ = settingsPicker(QStringLiteral("What to display"));
    for (const auto& [mode, title] : menubarpane::displayModeChoices())
        displayMode_->addItem(title);
    connect(displayMode_, &QComboBox::activated, this, [&prefs](int index) {
        if (index >= 0)
            prefs.setMenuBarDisplayMode(menubarpane::displayModeChoices().at(index).first);
    });
    // Trays on Linux mostly draw no text beside an icon, so the figure goes into the icon's tooltip.
    inTray->addRow(new SettingsRow(QStringLiteral("What to display"),
                                   QStringLiteral("The memory figure or top app shows in the icon's tooltip."), false,
                                   displayMode_));
    inTray->addRow(new SettingsRow(QStringLiteral("Clicking the icon"), std::nullopt, false,
                                   new SettingsLabel(QStringLiteral("Opens the popover"), TextRole::text3, 12.5)));
    addItem(inTray);
    addItem(new SettingsFootnote(
        QStringLiteral("“Icon + graph” and opening the main window on click are coming soon.")));

    auto* popover = new SettingsSection(QStringLiteral("In the popover"));
    memorySummary_ = new SettingsToggleRow(
        QStringLiteral("Memory summary"), std::nullopt, false,
        preferenceBinding(prefs, &AppPreferences::menuBarShowMemorySummary, &AppPreferences::setMenuBarShowMemorySummary,
                          &AppPreferences::menuBarShowMemorySummaryChanged),
        AnalyticsToken("menu_bar_show_memory_summary"), analytics);
    loadedModels_ = new SettingsToggleRow(
        QStringLiteral("Loaded models"), std::nullopt, false,
        preferenceBinding(prefs, &AppPreferences::menuBarShowLoadedModels, &AppPreferences::setMenuBarShowLoadedModels,
                          &AppPreferences::menuBarShowLoadedModelsChanged),
        AnalyticsToken("menu_bar_show_loaded_models"), analytics);
    stepper_ = new SettingsStepper(menubarpane::rowsMinimum, menubarpane::rowsMaximum, menubarpane::rowsText);
    stepper_->setAccessibleName(QStringLiteral("Most rows to show"));
    connect(stepper_, &SettingsStepper::stepped, this, [&prefs](qint64 rows) { prefs.setMenuBarMaxRows(rows); });
    maxRows_ = new SettingsRow(QStringLiteral("Most rows to show"), std::nullopt, false, stepper_);
    quickToggles_ = new SettingsToggleRow(
        QStringLiteral("Quick toggles (pause monitoring)"), std::nullopt, false,
        preferenceBinding(prefs, &AppPreferences::menuBarShowQuickToggles, &AppPreferences::setMenuBarShowQuickToggles,
                          &AppPreferences::menuBarShowQuickTogglesChanged),
        AnalyticsToken("menu_bar_show_quick_toggles"), analytics);
    reclaimShortcut_ = new SettingsToggleRow(
        QStringLiteral("Reclaim shortcut"), std::nullopt, false,
        preferenceBinding(prefs, &AppPreferences::menuBarShowReclaimShortcut,
                          &AppPreferences::setMenuBarShowReclaimShortcut,
                          &AppPreferences::menuBarShowReclaimShortcutChanged),
        AnalyticsToken("menu_bar_show_reclaim_shortcut"), analytics);
    popover->addRow(memorySummary_);
    popover->addRow(loadedModels_);
    popover->addRow(maxRows_);
    popover->addRow(quickToggles_);
    popover->addRow(reclaimShortcut_);
    popover->addRow(new SettingsRow(QStringLiteral("Mini graph of the last few minutes"), std::nullopt, false,
                                     comingSoonLabel()));
    popover->addRow(new SettingsRow(QStringLiteral("Running apps, with quick unload"), std::nullopt, false,
                                     comingSoonLabel()));
    addItem(popover);
    addItem(new SettingsFootnote(QStringLiteral(
        "The switches above shape the popover live. The mini graph and running-apps list arrive in a later build.")));

    auto* reporter = new SettingChangeReporter(this, analytics);
    menubarpane::reportValues(*reporter, prefs);

    connect(&prefs, &AppPreferences::menuBarDisplayModeChanged, this, &MenuBarSettingsPane::refresh);
    connect(&prefs, &AppPreferences::menuBarMaxRowsChanged, this, &MenuBarSettingsPane::refresh);
    connect(&prefs, &AppPreferences::menuBarShowLoadedModelsChanged, this, &MenuBarSettingsPane::refresh);
    refresh();
}

void MenuBarSettingsPane::refresh() {
    {
        // A stored mode that is not offered (the graph) leaves the picker without a selection.
        const QSignalBlocker blocker(displayMode_);
        displayMode_->setCurrentIndex(menubarpane::displayModeIndex(prefs_.menuBarDisplayMode()));
    }
    stepper_->setValue(prefs_.menuBarMaxRows());
    // The whole row, stepper included; the number stays as stored.
    maxRows_->setEnabled(prefs_.menuBarShowLoadedModels());
}

} // namespace tarnwell
