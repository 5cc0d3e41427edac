#include "onboarding/widgets/OnboardingEmptyView.h"

#include "onboarding/widgets/OnboardingPageKit.h"
#include "telemetry/privacy/UrlOpener.h"
#include "ui/widgets/DesignFont.h"

namespace tarnwell {

using namespace onboardingkit;

OnboardingEmptyView::OnboardingEmptyView(UrlOpener& urls, std::function<void()> onFinish, QWidget* parent)
    : OnboardingCard(new QWidget, parent) {
    setObjectName(QStringLiteral("onboardingEmpty"));
    QVBoxLayout* stack = column(content());
    stack->addWidget(new OnboardingTarnwellGlyph(42, &Palette::text3, 1.5), 0, Qt::AlignHCenter);
    addSpaced(stack, new OnboardingText(QStringLiteral("No local models on this computer yet"),
                                        trackedFont(20, QFont::Bold, -0.44), &Palette::text, Qt::AlignHCenter),
              18);
    // The body style, held narrower still.
    explanation_ = new OnboardingText(QStringLiteral("Nothing we recognise is running or installed. Tarnwell will "
                                                     "keep watching quietly and let you know the moment an app "
                                                     "starts using one."),
                                      designFont(14), &Palette::text2, Qt::AlignHCenter, 3, 370);
    addSpaced(stack, explanation_, 9);
    supportedApps_ = new OnboardingButton(OnboardingButtonKind::tertiary, QStringLiteral("See supported apps"));
    addSpaced(stack, supportedApps_, 22, Qt::AlignHCenter);
    finish_ = new OnboardingButton(OnboardingButtonKind::primary, QStringLiteral("Finish"));
    addSpaced(stack, finish_, 14, Qt::AlignHCenter);

    connect(supportedApps_, &QAbstractButton::clicked, this, [&urls] { urls.open(onboarding::websiteAddress()); });
    connect(finish_, &QAbstractButton::clicked, this, [onFinish = std::move(onFinish)] { onFinish(); });
}

} // namespace tarnwell
