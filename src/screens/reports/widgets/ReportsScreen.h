#pragma once

#include "screens/reports/ReportsChartGeometry.h"
#include "ui/widgets/ScreenContent.h"

class QVBoxLayout;
class QLabel;

namespace tarnwell {

class AnalyticsTracking;
class MemoryHistoryStore;
class ReportsMemoryChart;

// The Reports screen: the last 24 hours of memory held by local models, for all of them together and
// for one model the user picks from a row of chips. Redraws whenever the history records a sample; it
// keeps nothing but the picked model, which starts empty each time the screen is built.
class ReportsScreen : public ScreenContent {
    Q_OBJECT

public:
    ReportsScreen(MemoryHistoryStore& store, AnalyticsTracking& analytics, QWidget* parent = nullptr);

    std::optional<QString> subtitleOverride() const override;

    const ReportsScreenState& state() const { return state_; }
    // Presses the chip of `modelID`, as a click does.
    void pressChip(const QString& modelID);
    // The ids of the chips shown, in order.
    QList<QString> chipIDs() const { return chipIDs_; }
    bool showsModelPanel() const { return modelChart_ != nullptr; }
    QString headerSummary() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void historyChanged();
    void rebuild();
    QWidget* makeEmptyNote(const ReportsEmptyNote& note);
    QWidget* makeStatistics(const QString& label, const MemoryHistoryBuilder::Stats& stats);
    QWidget* makeChipRow(const QList<ModelMemorySeries>& chips);
    QWidget* makeModelPanel(const ModelMemorySeries& series, const QColor& color);

    MemoryHistoryStore& store_;
    AnalyticsTracking& analytics_;
    ReportsScreenState state_;
    QList<QString> chipIDs_;
    QWidget* card_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    QLabel* summary_ = nullptr;
    ReportsMemoryChart* totalsChart_ = nullptr;
    ReportsMemoryChart* modelChart_ = nullptr;
};

} // namespace tarnwell
