#pragma once

#include "screens/reclaim/ReclaimPlanner.h"
#include "ui/widgets/ScreenContent.h"

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tarnwell {

class ActivityModel;
class AnalyticsTracking;
class Clock;
class ModelActionService;
class ReclaimConfirmationSheet;
class ReclaimFooter;
class ReclaimGroupSection;
class ReclaimHero;
class ReclaimSummaryRow;
class KeyedWidgetList;
class ReclaimScreenController;
class ScanningIndicator;
class SharedReclaimPlan;
class UserDefaults;

// The Reclaim Space screen: the plan of the latest scan (hero, notes, cards, one section per group), the
// footer with the selection and Move to Trash, and the confirmation sheet over it. The screen switch
// builds it afresh each time, so its selection, flags and last outcome start over. A view only: its
// rules live in ReclaimScreenController.
class ReclaimScreen : public ScreenContent {
    Q_OBJECT

public:
    // Shows `plan`, the one the sidebar reads too; `actions` moves models to the Trash.
    ReclaimScreen(ActivityModel& activity, ModelActionService& actions, AnalyticsTracking& analytics,
                  const Clock& clock, SharedReclaimPlan& plan, QWidget* parent = nullptr);
    // Makes a plan of its own: `defaults` holds the unused threshold and the protected ids.
    ReclaimScreen(ActivityModel& activity, ModelActionService& actions, AnalyticsTracking& analytics,
                  const Clock& clock, const UserDefaults& defaults,
                  StoreOwnershipCheck ownership = liveStoreOwnershipCheck(), QWidget* parent = nullptr);
    ~ReclaimScreen() override;

    std::optional<QString> subtitleOverride() const override;

    ReclaimScreenController& controller() const { return *controller_; }
    ReclaimFooter* footer() const { return footer_; }
    ReclaimConfirmationSheet* sheet() const { return sheet_; }
    QList<ReclaimGroupSection*> sections() const;
    ReclaimHero* hero() const { return hero_; }
    // What fills the main area now: the scanning indicator, the candidate list or the empty state.
    QWidget* shownMainArea() const;
    QWidget* candidateList() const;
    QWidget* emptyState() const { return emptyState_; }
    // The empty state's line on other users' models; hidden while there are none.
    QLabel* emptyOtherUsersLine() const { return emptyOtherUsers_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Takes `controller` as its child.
    ReclaimScreen(ReclaimScreenController* controller, QWidget* parent);
    void refreshContent();
    void refreshSelection();
    void refreshFooter();
    void refreshSheet();

    ReclaimScreenController* controller_;
    QStackedLayout* mainArea_;
    ScanningIndicator* scanning_;
    QScrollArea* scroll_;
    QVBoxLayout* list_;
    QWidget* emptyState_;
    QLabel* emptyOtherUsers_;
    ReclaimFooter* footer_;
    ReclaimConfirmationSheet* sheet_;
    ReclaimHero* hero_;
    ReclaimSummaryRow* summary_;
    // One section per group, kept by the group's kind; each keeps its rows by candidate.
    std::unique_ptr<KeyedWidgetList> sections_;
    // What the list last showed: a sample that plans the same leaves it as it stands and costs nothing.
    struct ShownList {
        QList<ReclaimGroup> groups;
        quint64 onDiskBytes = 0;
        ReclaimPlanner::OtherUsersModels otherUsers;
        friend bool operator==(const ShownList&, const ShownList&) = default;
    };
    std::optional<ShownList> shownList_;
    // What the open sheet was last filled from: a sample that changed none of it leaves the sheet as it is.
    struct SheetInputs {
        QList<ReclaimGroup> plan;
        QSet<QString> selection;
        bool isWorking = false;
    };
    std::optional<SheetInputs> sheetFilledFrom_;
};

} // namespace tarnwell
