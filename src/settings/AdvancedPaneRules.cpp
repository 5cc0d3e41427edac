#include "settings/AdvancedPaneRules.h"

#include "preferences/AppPreferences.h"
#include "settings/SettingChangeReporter.h"

namespace tarnwell::advancedpane {

QString ceilingText(qint64 gigabytes) {
    return QString::number(gigabytes) + QStringLiteral(" GB");
}

void reportCeiling(SettingChangeReporter& reporter, AppPreferences& preferences) {
    reporter.report<qint64>(preferenceBinding(preferences, &AppPreferences::ramBudgetCeilingGB,
                                              &AppPreferences::setRamBudgetCeilingGB,
                                              &AppPreferences::ramBudgetCeilingGBChanged),
                            AnalyticsToken("ram_budget_ceiling_gb"), integerSetting);
}

} // namespace tarnwell::advancedpane
