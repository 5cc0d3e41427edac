#pragma once

#include "screens/reports/ReportsChartGeometry.h"
#include "ui/widgets/KeyedWidgets.h"
#include "ui/widgets/ScreenContent.h"

#include <optional>

class QHBoxLayout;
class QLabel;

namespace tarnwell {

class AnalyticsTracking;
class MemoryHistoryStore;
class PaletteLabel;
class ReportsMemoryChart;
class ReportsStatistics;
class SeriesDot;

// The Reports screen: the last 24 hours of memory held by local models, for all of them together and
// for one model the user picks from a row of chips. Redraws whenever the history records a sample; it
// keeps nothing but the picked model, which starts empty each time the screen is built.
//
// Its pieces are built once and updated in place with every recorded sample (the chips kept by model
// id), so the charts keep the pointer's hover position and a press on a chip survives a sample.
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
    bool showsModelPanel() const;
    QString headerSummary() const;
    ReportsMemoryChart* totalsChart() const { return totalsChart_; }
    ReportsMemoryChart* modelChart() const { return modelChart_; }
    // The chip of a model; null when it has none.
    QWidget* chip(const QString& modelID) const { return chips_->widget(modelID); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void historyChanged();
    void refresh();
    QWidget* makeEmptyNote();
    QWidget* makeChipRow();
    QWidget* makeModelPanel();

    MemoryHistoryStore& store_;
    AnalyticsTracking& analytics_;
    ReportsScreenState state_;
    QList<QString> chipIDs_;
    PaletteLabel* summary_ = nullptr;
    ReportsMemoryChart* totalsChart_ = nullptr;
    QWidget* emptyNote_ = nullptr;
    QLabel* emptySymbol_ = nullptr;
    PaletteLabel* emptyTitle_ = nullptr;
    PaletteLabel* emptyText_ = nullptr;
    QString emptySymbolName_;
    ReportsStatistics* totals_ = nullptr;
    QWidget* chipRow_ = nullptr;
    QHBoxLayout* chipLayout_ = nullptr;
    std::optional<KeyedWidgetList> chips_;
    QWidget* modelPanel_ = nullptr;
    SeriesDot* modelDot_ = nullptr;
    PaletteLabel* modelName_ = nullptr;
    PaletteLabel* modelSummary_ = nullptr;
    ReportsMemoryChart* modelChart_ = nullptr;
    ReportsStatistics* modelStats_ = nullptr;
};

} // namespace tarnwell
