#pragma once

#include "onboarding/widgets/OnboardingBlocks.h"

#include <functional>

namespace tarnwell {

class ActivityModel;

// What the first scan found, in four figures, with a note when some models were never seen in use.
// The figures follow every later sample. "Show me" and "Later" both lead on.
class OnboardingResultsView : public OnboardingCard {
    Q_OBJECT
public:
    OnboardingResultsView(const ActivityModel& activity, std::function<void()> onContinue,
                          std::function<void()> onLater, QWidget* parent = nullptr);

    struct TileViews {
        OnboardingPanel* panel;
        OnboardingText* value;
        OnboardingText* caption;
    };
    const QList<TileViews>& tiles() const { return tiles_; }
    // Null while hidden.
    QWidget* noteBox() const { return note_->isHidden() ? nullptr : note_; }
    QString noteText() const { return noteText_->text(); }
    OnboardingButton* showMeButton() const { return showMe_; }
    OnboardingButton* laterButton() const { return later_; }

private:
    void refresh();

    const ActivityModel& activity_;
    QList<TileViews> tiles_;
    OnboardingPanel* note_;
    OnboardingText* noteText_;
    OnboardingButton* showMe_;
    OnboardingButton* later_;
};

} // namespace tarnwell
