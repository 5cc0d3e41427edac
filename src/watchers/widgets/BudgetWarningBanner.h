#pragma once

#include "watchers/BudgetController.h"
#include "watchers/widgets/WarningBanner.h"

namespace tarnwell {

// Tells the user in the main window that the loaded models hold more than the memory budget, with the
// held total and the ceiling. The main window shows it while the budget has an active warning.
class BudgetWarningBanner : public WarningBanner {
    Q_OBJECT

public:
    static inline const QString symbol = QStringLiteral("gauge.with.needle");

    explicit BudgetWarningBanner(const BudgetWarning& warning, QWidget* parent = nullptr);

    const BudgetWarning& warning() const { return warning_; }
    void setWarning(const BudgetWarning& warning);

private:
    BudgetWarning warning_;
};

} // namespace tarnwell
