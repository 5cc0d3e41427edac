/*
 * Turns each memory total into a budget verdict and publishes it. The ceiling setting becomes
 * bytes, the evaluator state decides whether the total is over and whether a notification is due,
 * and the controller then updates its warning and flag, signalling what changed. Two over-budget
 * flags run side by side: the evaluator's drives notifications, the controller's drives the
 * analytics count.
 */
#include "watchers/BudgetController.h"

#include "preferences/AppPreferences.h"
#include "watchers/AsyncSteps.h"
#include "watchers/WatcherAnalytics.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace tarnwell {

namespace {

constexpr quint64 bytesPerGigabyte = quint64(1) << 30;

// Rounds to at most `digits` decimals and drops trailing zeros.
QString trimmedNumber(double value, int digits) {
    const double factor = std::pow(10.0, digits);
    const double rounded = std::round(value * factor) / factor;
    QString text = QLocale::c().toString(rounded, 'f', digits);
    // Only text with a decimal point is trimmed, so "100" keeps its zeros while "20.00" becomes
    // "20".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

quint64 budgetCeilingBytes(qint64 gigabytes) {
    if (gigabytes < 1)
        return 0;
    // Dividing first keeps the check itself from overflowing: 17,179,869,183 GB still fits, one
    // more saturates.
    if (quint64(gigabytes) > std::numeric_limits<quint64>::max() / bytesPerGigabyte)
        return std::numeric_limits<quint64>::max();
    return quint64(gigabytes) * bytesPerGigabyte;
}

QString decimalByteCountText(quint64 bytes) {
    const quint64 shown = std::min<quint64>(bytes, quint64(std::numeric_limits<qint64>::max()));
    // Megabytes get one decimal below 100 MB and none from there: 12,340,000 bytes read "12.3 MB",
    // 999,600,000 read "1 GB".
    const double value = double(shown);
    // Below a gigabyte as megabytes; a count that rounds up to 1,000 MB reads as 1 GB.
    if (std::round(value / 1e6) < 1000)
        return trimmedNumber(value / 1e6, value < 1e8 ? 1 : 0) + QStringLiteral(" MB");
    return trimmedNumber(value / 1e9, 2) + QStringLiteral(" GB");
}

QString BudgetWarning::detailText() const {
    return QStringLiteral("Loaded models are using ") + decimalByteCountText(heldBytes) +
           QStringLiteral(", above your ") + decimalByteCountText(ceilingBytes) + QStringLiteral(" budget.");
}

BudgetOutcome BudgetEvaluatorState::step(bool enabled, quint64 ceilingBytes, quint64 heldBytes,
                                         const QDateTime& now) {
    // The reset makes the next over-budget step after switching back on a new crossing, due at
    // once.
    if (!enabled || ceilingBytes == 0) {
        *this = {};
        return {BudgetOutcome::Kind::disabled, {}, false};
    }
    // A total equal to the ceiling is still under budget.
    if (heldBytes > ceilingBytes) {
        const BudgetWarning warning{heldBytes, ceilingBytes, now};
        // The repeat runs from the last due warning: due at 12:00, not at 12:10, due again at
        // 12:30. A new crossing skips the wait.
        const bool due = !isOverBudget || (lastFired && lastFired->msecsTo(now) >= renotifySeconds * 1000);
        isOverBudget = true;
        if (due)
            lastFired = now;
        return {BudgetOutcome::Kind::overBudget, warning, due};
    }
    isOverBudget = false;
    return {BudgetOutcome::Kind::underBudget, {}, false};
}

QFuture<void> NoopBudgetWarningNotifier::notify(const BudgetWarning&) {
    return finishedFuture();
}

BudgetController::BudgetController(const AppPreferences& prefs, AnalyticsTracking& analytics,
                                   BudgetWarningNotifying* notifier, QObject* parent)
    : QObject(parent), prefs_(prefs), analytics_(analytics), notifier_(notifier) {}

QFuture<void> BudgetController::evaluate(quint64 heldBytes, const QDateTime& now) {
    const BudgetOutcome outcome = state_.step(
        prefs_.ramBudgetWarningEnabled(), budgetCeilingBytes(prefs_.ramBudgetCeilingGB()), heldBytes, now);
    // Listeners see the new evaluator state here, but still the previous warning and flag.
    Q_EMIT stateChanged();

    if (outcome.kind != BudgetOutcome::Kind::overBudget) {
        setActiveWarning(std::nullopt);
        setWasOverBudget(false);
        return finishedFuture();
    }
    setActiveWarning(outcome.warning);
    // Later evaluations in the same stretch over budget find the flag set and are not counted.
    if (!wasOverBudget_) {
        setWasOverBudget(true);
        trackBudgetCrossing(analytics_);
    }
    if (outcome.shouldNotify && notifier_)
        return notifier_->notify(outcome.warning);
    return finishedFuture();
}

void BudgetController::setActiveWarning(const std::optional<BudgetWarning>& warning) {
    // The comparison includes occurredAt, so a new evaluation time alone is enough to signal a
    // change.
    if (warning == activeWarning_)
        return;
    activeWarning_ = warning;
    Q_EMIT activeWarningChanged();
}

void BudgetController::setWasOverBudget(bool value) {
    if (value == wasOverBudget_)
        return;
    // Stored before the signal, so a slot that reads the flag back gets the new value.
    wasOverBudget_ = value;
    Q_EMIT wasOverBudgetChanged(value);
}

} // namespace tarnwell
