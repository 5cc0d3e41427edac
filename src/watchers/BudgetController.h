#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

namespace tarnwell {

class AnalyticsTracking;
class AppPreferences;

// The loaded models hold more than the user's memory budget.
struct BudgetWarning {
    // Every warning has this identity, so a view showing one keeps it while the figures change.
    static inline const QString id = QStringLiteral("ramBudget");
    static inline const QString title = QStringLiteral("Models are over your memory budget");

    // The loaded models' total resident bytes.
    quint64 heldBytes = 0;
    quint64 ceilingBytes = 0;
    // When the evaluation that found the total over the ceiling ran; renewed at every such evaluation.
    QDateTime occurredAt;

    // "Loaded models are using 20 GB, above your 17.18 GB budget."
    QString detailText() const;

    friend bool operator==(const BudgetWarning&, const BudgetWarning&) = default;
};

// The ceiling setting in bytes: gigabytes of 2^30 bytes; below 1 is 0 (the budget is off). A stored
// value too large for 64 bits (the setter keeps it small, an edited file may not) saturates, which
// amounts to no budget, rather than wrapping into a small ceiling.
quint64 budgetCeilingBytes(qint64 gigabytes);

// A byte count in decimal units, MB or GB only ("850 MB", "17.18 GB"), for the budget banner. Counts
// beyond the largest signed 64-bit value are written as that value.
QString decimalByteCountText(quint64 bytes);

// What one evaluation decided.
struct BudgetOutcome {
    enum class Kind { overBudget, disabled, underBudget };
    Kind kind = Kind::underBudget;
    // Only for overBudget.
    BudgetWarning warning;
    bool shouldNotify = false;

    friend bool operator==(const BudgetOutcome&, const BudgetOutcome&) = default;
};

// Whether the total is over the ceiling, and when a warning was last due.
struct BudgetEvaluatorState {
    static constexpr qint64 renotifySeconds = 1800;

    bool isOverBudget = false;
    std::optional<QDateTime> lastFired;

    // One step: a warning is due at each new crossing and then again every 30 minutes while the total
    // stays over. Switching off forgets the last due time; dropping under keeps it.
    BudgetOutcome step(bool enabled, quint64 ceilingBytes, quint64 heldBytes, const QDateTime& now);

    friend bool operator==(const BudgetEvaluatorState&, const BudgetEvaluatorState&) = default;
};

// Who is told of a due budget warning. Main thread; the future never fails.
class BudgetWarningNotifying {
public:
    virtual ~BudgetWarningNotifying() = default;
    virtual QFuture<void> notify(const BudgetWarning& warning) = 0;
};

class NoopBudgetWarningNotifier : public BudgetWarningNotifying {
public:
    QFuture<void> notify(const BudgetWarning& warning) override;
};

// Compares each sample's held total with the user's memory budget and publishes a warning for the
// banner while the loaded models are over it; each crossing is counted once in analytics. Reads the
// two settings on every evaluation. Lives on the main thread.
class BudgetController : public QObject {
    Q_OBJECT

public:
    // `notifier` may be null (the application builds it without one); everything must outlive it.
    BudgetController(const AppPreferences& prefs, AnalyticsTracking& analytics,
                     BudgetWarningNotifying* notifier = nullptr, QObject* parent = nullptr);

    // One evaluation, `now` being the clock read just before the call. Finishes once the notifier, if
    // any, is done.
    QFuture<void> evaluate(quint64 heldBytes, const QDateTime& now);

    const std::optional<BudgetWarning>& activeWarning() const { return activeWarning_; }
    bool wasOverBudget() const { return wasOverBudget_; }
    const BudgetEvaluatorState& state() const { return state_; }

Q_SIGNALS:
    void activeWarningChanged();
    void wasOverBudgetChanged(bool value);
    // At every evaluation.
    void stateChanged();

private:
    void setActiveWarning(const std::optional<BudgetWarning>& warning);
    void setWasOverBudget(bool value);

    const AppPreferences& prefs_;
    AnalyticsTracking& analytics_;
    BudgetWarningNotifying* notifier_;
    BudgetEvaluatorState state_;
    bool wasOverBudget_ = false;
    std::optional<BudgetWarning> activeWarning_;
};

} // namespace tarnwell
