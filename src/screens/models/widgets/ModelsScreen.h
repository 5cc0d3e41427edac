#pragma once

#include "screens/models/ModelFilter.h"
#include "screens/models/ModelsSort.h"
#include "ui/widgets/ScreenContent.h"

#include <QMap>

class QAbstractButton;
class QStackedLayout;
class QToolButton;

namespace tarnwell {

class ActivityModel;
class AnalyticsTracking;
class Clock;
class ModelActionService;
class ModelsInspector;
class ModelsScreenController;
class ModelsTable;
class RecentlyRemovedSection;
class ScanningIndicator;
class UrlOpener;

// The Models screen: every model of the latest scan with filter chips and a sort menu, the table
// beside the inspector, and under the table the models removed in the last half hour. The screen
// switch builds it afresh each time, so its filter, order and selection start over. A view only:
// its rules live in ModelsScreenController.
class ModelsScreen : public ScreenContent {
    Q_OBJECT

public:
    // `actions` reveals models; `urlOpener` opens the support request of a guessed owner.
    ModelsScreen(ActivityModel& activity, ModelActionService& actions, AnalyticsTracking& analytics,
                 const Clock& clock, UrlOpener& urlOpener, QWidget* parent = nullptr);
    ~ModelsScreen() override;

    std::optional<QString> subtitleOverride() const override;

    ModelsScreenController& controller() const { return *controller_; }
    ModelsTable* table() const { return table_; }
    ModelsInspector* inspector() const { return inspector_; }
    RecentlyRemovedSection* recentlyRemovedSection() const { return removed_; }
    QAbstractButton* filterChip(ModelFilter filter) const { return chips_.value(filter); }
    QToolButton* sortButton() const { return sortButton_; }
    // What fills the table area now: the scanning indicator, an empty state or the table.
    QWidget* shownTableArea() const;
    // The empty state's title while one shows.
    QString emptyStateTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshContent();
    void refreshChips();
    void refreshSort();

    ModelsScreenController* controller_;
    QMap<ModelFilter, QAbstractButton*> chips_;
    QToolButton* sortButton_;
    QStackedLayout* tableArea_;
    ScanningIndicator* scanning_;
    QWidget* emptyState_;
    ModelsTable* table_;
    RecentlyRemovedSection* removed_;
    ModelsInspector* inspector_;
};

} // namespace tarnwell
