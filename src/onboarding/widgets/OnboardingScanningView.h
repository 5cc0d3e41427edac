#pragma once

#include "onboarding/widgets/OnboardingBlocks.h"

namespace tarnwell {

class ActivityModel;
class OnboardingFlowController;

// The first scan's progress: a header, a moving bar and three check rows that turn to counts when the
// first sample is in. It starts no scan; while it is shown the flow's settle wait runs from the first
// sample, and the page redraws with every sample.
class OnboardingScanningView : public OnboardingCard {
    Q_OBJECT
public:
    OnboardingScanningView(const ActivityModel& activity, OnboardingFlowController& flow, QWidget* parent = nullptr);
    ~OnboardingScanningView() override;

    QString title() const { return title_->text(); }
    struct RowViews {
        OnboardingCheckIcon* icon;
        OnboardingText* label;
        OnboardingText* detail;
    };
    const QList<RowViews>& rows() const { return rows_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    const ActivityModel& activity_;
    OnboardingFlowController& flow_;
    OnboardingText* title_;
    QList<RowViews> rows_;
};

} // namespace tarnwell
