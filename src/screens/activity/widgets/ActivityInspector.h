#pragma once

#include "monitoring/ActivityModel.h"
#include "screens/activity/InspectorPresentation.h"
#include "screens/kit/widgets/InspectorPieces.h"
#include "watchers/MemoryGuard.h"

#include <QList>
#include <QWidget>

#include <array>
#include <optional>

class QVBoxLayout;

namespace tarnwell {

class AnalyticsTracking;
class Clock;
class InspectorActionButton;
class InspectorCard;
class InspectorNoteCard;
class InspectorPathText;
class InspectorTitle;
class InspectorValueRow;
class MemoryBreakdownSection;
class ModelActionService;
class OwnerAttributionContent;
class PaletteLabel;
class RecentMemorySection;
class StatusDot;
class SymbolIcon;
class UrlOpener;

// The detail pane at the right of the Activity screen: the selected model's facts, the memory guard's
// state when it watches this model, the actions with the outcome of the last one, its last use, advice,
// memory breakdown, recent memory, owner and files on disk; a short empty state while nothing is
// selected. 320 points wide, over the full height.
//
// The model view is built once and updated in place, whichever model it shows: a sample that changes
// figures changes their texts only, so what the user holds in it (selected text, the scroll position,
// focus, a pressed button) stays. Pieces that do not apply to the model are hidden, not deleted.
class ActivityInspector : public InspectorPane {
    Q_OBJECT

public:
    // What the screen hands the pane on every refresh.
    struct Inputs {
        std::optional<ActivityRow> row;
        std::optional<MemoryGuardAssessment> guardAssessment;
        QList<quint64> samples;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    // `homePath` is where the owner explanation's support request writes paths against.
    ActivityInspector(ModelActionService& actions, AnalyticsTracking& analytics, const Clock& clock,
                      UrlOpener& urlOpener, const QString& homePath, QWidget* parent = nullptr);

    // Shows these inputs, changing only what differs from what is shown.
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }

    // Runs one action on the shown model unless one is already running; its outcome shows under the
    // buttons when it arrives, as long as the same model is still shown.
    void runAction(InspectorAction action);
    const InspectorActionState& actionState() const { return state_; }

    // The model view's buttons shown, top to bottom; empty while the empty state shows.
    QList<InspectorActionButton*> actionButtons() const;
    // The scrolling content of the model view (null in the empty state), for finding what it shows.
    QWidget* modelView() const;
    // The model's name at the top of the model view.
    InspectorTitle* titleLabel() const { return title_; }

private:
    void refresh();
    void buildModelView();
    void showModel(const ActivityRow& row);
    void showActions(const ActivityRow& row);
    void showOutcome();

    ModelActionService& actions_;
    AnalyticsTracking& analytics_;
    const Clock& clock_;
    UrlOpener& urlOpener_;
    QString homePath_;
    Inputs inputs_;
    InspectorActionState state_;
    bool hasShown_ = false;

    QWidget* view_ = nullptr;
    InspectorTitle* title_ = nullptr;
    PaletteLabel* subtitle_ = nullptr;
    InspectorCard* guardCard_ = nullptr;
    StatusDot* guardDot_ = nullptr;
    PaletteLabel* guardText_ = nullptr;
    QVBoxLayout* actionsStack_ = nullptr;
    // One button per action, kept for the pane's life; those the model does not offer are hidden.
    std::array<InspectorActionButton*, 3> buttons_{};
    QList<InspectorAction> shownActions_;
    PaletteLabel* note_ = nullptr;
    QWidget* outcomeLine_ = nullptr;
    SymbolIcon* outcomeSymbol_ = nullptr;
    PaletteLabel* outcomeText_ = nullptr;
    StatusDot* statusDot_ = nullptr;
    PaletteLabel* statusText_ = nullptr;
    InspectorNoteCard* advice_ = nullptr;
    MemoryBreakdownSection* memory_ = nullptr;
    RecentMemorySection* recent_ = nullptr;
    OwnerAttributionContent* owner_ = nullptr;
    QWidget* disk_ = nullptr;
    InspectorValueRow* size_ = nullptr;
    InspectorValueRow* format_ = nullptr;
    InspectorPathText* path_ = nullptr;
};

} // namespace tarnwell
