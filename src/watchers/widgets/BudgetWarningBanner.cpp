/*
 * Fills the shared banner with the budget's fixed title and the warning's own detail text;
 * construction goes through setWarning too, so first and later warnings look alike.
 */
#include "watchers/widgets/BudgetWarningBanner.h"

namespace tarnwell {

BudgetWarningBanner::BudgetWarningBanner(const BudgetWarning& warning, QWidget* parent)
    : WarningBanner(parent) {
    setAccessibleName(QStringLiteral("Memory budget warning"));
    setWarning(warning);
}

void BudgetWarningBanner::setWarning(const BudgetWarning& warning) {
    warning_ = warning;
    setContent(symbol, QStringLiteral("power-profile-performance-symbolic"), &Palette::warnDot,
               &Palette::warn, BudgetWarning::title, warning.detailText());
}

} // namespace tarnwell
