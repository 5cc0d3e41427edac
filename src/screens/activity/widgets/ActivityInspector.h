#pragma once

#include "monitoring/ActivityModel.h"
#include "screens/activity/InspectorPresentation.h"
#include "screens/kit/widgets/InspectorPieces.h"
#include "watchers/MemoryGuard.h"

#include <QList>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tarnwell {

class AnalyticsTracking;
class Clock;
class InspectorActionButton;
class ModelActionService;
class UrlOpener;

// The detail pane at the right of the Activity screen: the selected model's facts, the memory guard's
// state when it watches this model, the actions with the outcome of the last one, its last use, advice,
// memory breakdown, recent memory, owner and files on disk; a short empty state while nothing is
// selected. 320 points wide, over the full height.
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

    // Rebuilds the model view only when something it shows changed.
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }

    // Runs one action on the shown model unless one is already running; its outcome shows under the
    // buttons when it arrives, as long as the same model is still shown.
    void runAction(InspectorAction action);
    const InspectorActionState& actionState() const { return state_; }

    // The model view's buttons, top to bottom; empty while the empty state shows.
    QList<InspectorActionButton*> actionButtons() const;
    // The scrolling content of the model view (null in the empty state), for finding what it shows.
    QWidget* modelView() const;

private:
    void rebuild();
    QWidget* buildModelView(const ActivityRow& row);

    ModelActionService& actions_;
    AnalyticsTracking& analytics_;
    const Clock& clock_;
    UrlOpener& urlOpener_;
    QString homePath_;
    Inputs inputs_;
    InspectorActionState state_;
    bool hasBuilt_ = false;
};

} // namespace tarnwell
