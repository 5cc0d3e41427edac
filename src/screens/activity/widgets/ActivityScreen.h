#pragma once

#include "screens/activity/widgets/ActivityStatusViews.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "ui/widgets/ScreenContent.h"

#include <QPointer>

#include <chrono>
#include <optional>

class QStackedWidget;

namespace tarnwell {

class ActivityInspector;
class ActivityModel;
class ActivityModelTable;
class ActivityStatusFooter;
class ActivitySummaryStrip;
class AnalyticsTracking;
class AppPreferences;
class BatteryPowerReading;
class Clock;
class MemoryGuardController;
class ModelActionService;
class ScanningIndicator;
class UrlOpener;

// The Activity screen's body: the summary strip, the table of every detected model with the inspector
// of the selected one beside it, and the status footer. It offers the pause control as the header's
// accessory and the count of loaded models as the header's subtitle. Everything is read from the live
// state on each refresh; the one piece of shared state it changes is whether sampling is paused.
//
// The selection is the screen's own: it starts empty, changes only when a row is clicked, survives
// samples that rebuild the list, and shows a model again when one with the same id comes back.
class ActivityScreen : public ScreenContent {
    Q_OBJECT

public:
    // Everything must outlive the screen. `power` tells the footer the interval in force on battery.
    ActivityScreen(ActivityModel& activity, const AppPreferences& preferences, const BatteryPowerReading& power,
                   const MemoryGuardController& memoryGuard, ModelActionService& actions,
                   AnalyticsTracking& analytics, const Clock& clock, UrlOpener& urlOpener,
                   QWidget* parent = nullptr);
    ~ActivityScreen() override;

    QWidget* headerAccessory() override;
    std::optional<QString> subtitleOverride() const override;

    // Reads the live state again now. Changes of the live state schedule this on their own; it runs
    // once per turn of the event loop however many of them arrive together.
    void refresh();
    void refreshInspector(const QList<ActivityRow>& rows);

    const std::optional<QString>& selection() const { return selection_; }
    // Applies the row-click rule to the row with this id, as a click on it does.
    void clickRow(const QString& id);

    ActivityModelTable* table() const { return table_; }
    ActivityInspector* inspector() const { return inspector_; }
    ActivitySummaryStrip* strip() const { return strip_; }
    ActivityStatusFooter* footer() const { return footer_; }
    PauseSamplingButton* pauseButton() const { return pauseButton_; }
    // Which face the table area shows: "scanning", "empty" or "table".
    QString tableAreaFace() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void renewInterval();

    ActivityModel& activity_;
    const AppPreferences& preferences_;
    const BatteryPowerReading& power_;
    const MemoryGuardController& memoryGuard_;
    const Clock& clock_;

    std::optional<QString> selection_;
    QString subtitle_;
    std::chrono::seconds interval_{0};
    CoalescedRefresh refresh_{this, [this] { refresh(); }};
    // The table let go of its rows when the window closed; they are made again when it opens.
    bool rowsLetGo_ = false;

    QPointer<PauseSamplingButton> pauseButton_;
    ActivitySummaryStrip* strip_;
    QStackedWidget* tableArea_;
    ScanningIndicator* scanning_;
    QWidget* empty_;
    ActivityModelTable* table_;
    ActivityInspector* inspector_;
    ActivityStatusFooter* footer_;
};

} // namespace tarnwell
