#include "onboarding/widgets/OnboardingScanningView.h"

#include "monitoring/ActivityModel.h"
#include "onboarding/OnboardingFlowController.h"
#include "onboarding/widgets/OnboardingPageKit.h"
#include "ui/widgets/DesignFont.h"

namespace tarnwell {

using namespace onboardingkit;

OnboardingScanningView::OnboardingScanningView(const ActivityModel& activity, OnboardingFlowController& flow,
                                               QWidget* parent)
    : OnboardingCard(new QWidget, parent), activity_(activity), flow_(flow) {
    setObjectName(QStringLiteral("onboardingScanning"));
    QVBoxLayout* stack = column(content());

    auto* header = new QWidget;
    QHBoxLayout* headerRow = row(header, 12);
    headerRow->addWidget(new OnboardingSpinner(16), 0, Qt::AlignVCenter);
    title_ = new OnboardingText(QString(), trackedFont(19, QFont::Bold, -0.4), &Palette::text);
    headerRow->addWidget(title_, 1, Qt::AlignVCenter);
    stack->addWidget(header);

    addSpaced(stack, new OnboardingProgressBar, 18);
    addSpaced(stack, new OnboardingText(QStringLiteral("Scanning model folders and running processes"),
                                        designFont(12.5), &Palette::text2),
              8);

    auto* checks = new QWidget;
    auto* checkRows = column(checks);
    checkRows->setSpacing(8);
    for (int index = 0; index < 3; ++index) {
        auto* line = new QWidget;
        QHBoxLayout* parts = row(line, 10);
        RowViews views{new OnboardingCheckIcon(OnboardingCheckState::waiting),
                       new OnboardingText(QString(), designFont(13.5), &Palette::text),
                       new OnboardingText(QString(), designFont(13.5), &Palette::text2, Qt::AlignRight)};
        parts->addWidget(views.icon, 0, Qt::AlignVCenter);
        parts->addWidget(views.label, 1, Qt::AlignVCenter);
        parts->addSpacing(8);
        parts->addWidget(views.detail, 0, Qt::AlignVCenter);
        rows_.append(views);
        checkRows->addWidget(line);
    }
    addSpaced(stack, checks, 22);
    addSpaced(stack, new OnboardingText(QStringLiteral("You can keep using your computer. This runs in the background."),
                                        designFont(12), &Palette::text3),
              20);

    connect(&activity_, &ActivityModel::hasLoadedOnceChanged, this, &OnboardingScanningView::refresh);
    connect(&activity_, &ActivityModel::snapshotChanged, this, &OnboardingScanningView::refresh);
    refresh();
}

OnboardingScanningView::~OnboardingScanningView() { flow_.scanningPageHidden(); }

void OnboardingScanningView::refresh() {
    const onboarding::ScanningPresentation shown =
        onboarding::scanningPresentation(activity_.hasLoadedOnce(), activity_.snapshot());
    title_->setText(shown.title);
    for (qsizetype index = 0; index < rows_.size() && index < shown.rows.size(); ++index) {
        const onboarding::ScanCheckRow& check = shown.rows.at(index);
        rows_[index].icon->setState(check.state);
        rows_[index].label->setText(check.label);
        rows_[index].label->setRole(check.state == OnboardingCheckState::waiting ? &Palette::text3 : &Palette::text);
        rows_[index].detail->setText(check.detail);
    }
}

void OnboardingScanningView::showEvent(QShowEvent* event) {
    OnboardingCard::showEvent(event);
    flow_.scanningPageShown();
}

void OnboardingScanningView::hideEvent(QHideEvent* event) {
    OnboardingCard::hideEvent(event);
    flow_.scanningPageHidden();
}

} // namespace tarnwell
