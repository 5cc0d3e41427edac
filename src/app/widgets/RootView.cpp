#include "app/widgets/RootView.h"

#include "app/widgets/ScreenSwitch.h"
#include "app/widgets/SidebarView.h"
#include "preferences/AppPreferences.h"
#include "telemetry/crash/widgets/PostCrashPromptSheet.h"
#include "ui/AppNavigation.h"
#include "ui/widgets/BrandIcon.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "watchers/BudgetController.h"
#include "watchers/MemoryGuardController.h"
#include "watchers/widgets/BudgetWarningBanner.h"
#include "watchers/widgets/MemoryGuardWarningBanner.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

constexpr int bannerMaxWidth = 520;
constexpr int bannerTopInset = 12;
// The onboarding enters and leaves with a fade of this length.
constexpr int onboardingFadeMs = 250;

// The onboarding's place until the first-run flow is built: the brand and one way into the window.
class OnboardingStandIn : public QWidget {
public:
    OnboardingStandIn(std::function<void()> onComplete, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("onboarding"));
        auto* column = new QVBoxLayout(this);
        column->setSpacing(16);
        column->addStretch(1);
        column->addWidget(new BrandIcon(72, std::nullopt, this), 0, Qt::AlignHCenter);
        auto* title = new QLabel(QStringLiteral("Tarnwell"), this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(designFont(24, QFont::Bold));
        column->addWidget(title, 0, Qt::AlignHCenter);
        auto* proceed = new QPushButton(QStringLiteral("Continue"), this);
        proceed->setObjectName(QStringLiteral("onboardingContinue"));
        proceed->setDefault(true);
        connect(proceed, &QPushButton::clicked, this, [onComplete = std::move(onComplete)] { onComplete(); });
        column->addWidget(proceed, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).window);
    }
};

} // namespace

QWidget* RootView::makeOnboardingStandIn(std::function<void()> onComplete, QWidget* parent) {
    return new OnboardingStandIn(std::move(onComplete), parent);
}

RootView::RootView(const WindowServices& services, RootViewController& controller, SidebarModel& sidebarModel,
                   QWidget* parent)
    : QWidget(parent), services_(services), controller_(controller),
      onboardingFactory_(&RootView::makeOnboardingStandIn) {
    setObjectName(QStringLiteral("root"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new SidebarView(sidebarModel, this);
    // The content column: the banner's band over the screen. A banner takes its own room at the top of
    // the content and pushes the screen down, so it never covers a title or the first tiles.
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bannerBand_ = new QWidget(content);
    bannerBand_->setObjectName(QStringLiteral("bannerBand"));
    auto* band = new QHBoxLayout(bannerBand_);
    band->setContentsMargins(bannerTopInset, bannerTopInset, bannerTopInset, 0);
    band->setSpacing(0);
    // The banner goes between two stretches, which share what its width limit leaves: it stays centred.
    band->addStretch(1);
    band->addStretch(1);
    bannerBand_->hide();
    switch_ = new ScreenSwitch(services_, content);
    column->addWidget(bannerBand_);
    column->addWidget(switch_, 1);
    row->addWidget(sidebar_);
    row->addWidget(content, 1);

    connect(&services_.navigation, &AppNavigation::selectionChanged, this, &RootView::updateSidebar);
    connect(&controller_, &RootViewController::bannerChanged, this, &RootView::updateBanner);
    connect(&controller_, &RootViewController::showsOnboardingChanged, this, &RootView::updateOnboarding);
    connect(&controller_, &RootViewController::postCrashPromptRequested, this, &RootView::showPostCrashPrompt);
    updateSidebar();
    updateBanner();
    updateOnboarding();
}

void RootView::setOnboardingFactory(OnboardingFactory factory) {
    onboardingFactory_ = std::move(factory);
    if (onboarding_) {
        delete onboarding_;
        updateOnboarding();
    }
}

void RootView::updateSidebar() { sidebar_->setVisible(services_.navigation.selection() != Screen::settings); }

void RootView::updateBanner() {
    const shell::Banner kind = controller_.banner();
    auto* guardBanner = qobject_cast<MemoryGuardWarningBanner*>(banner_.data());
    auto* budgetBanner = qobject_cast<BudgetWarningBanner*>(banner_.data());
    if (kind == shell::Banner::memoryGuard && guardBanner) {
        guardBanner->setAssessment(services_.memoryGuard.activeAssessment());
    } else if (kind == shell::Banner::budget && budgetBanner) {
        budgetBanner->setWarning(*services_.budget.activeWarning());
    } else {
        delete banner_;
        if (kind == shell::Banner::memoryGuard)
            banner_ = new MemoryGuardWarningBanner(services_.memoryGuard.activeAssessment(), bannerBand_);
        else if (kind == shell::Banner::budget)
            banner_ = new BudgetWarningBanner(*services_.budget.activeWarning(), bannerBand_);
        if (banner_) {
            // Centred over the content, as wide as it may be up to its limit.
            banner_->setMaximumWidth(bannerMaxWidth);
            static_cast<QHBoxLayout*>(bannerBand_->layout())->insertWidget(1, banner_, 1000);
            banner_->show();
        }
    }
    bannerBand_->setVisible(banner_ != nullptr);
    placeOverlays();
}

void RootView::updateOnboarding() {
    const bool shows = controller_.showsOnboarding();
    // Nothing under the flow takes the keyboard (or a click, or a shortcut) while it covers the window.
    sidebar_->setEnabled(!shows);
    switch_->setEnabled(!shows);
    if (shows && !onboarding_) {
        onboarding_ = onboardingFactory_([this] { controller_.completeOnboarding(); }, this);
        onboarding_->show();
        fadeOnboarding(onboarding_, 0, 1, [] {});
    } else if (!shows && onboarding_) {
        // The completed flow stays on screen with its last page while it fades, but takes no more input:
        // clicks reach the window beneath it and the keyboard focus moves there.
        QWidget* leaving = onboarding_;
        onboarding_ = nullptr;
        if (leavingOnboarding_) {
            leavingOnboarding_->hide();
            leavingOnboarding_->deleteLater();
        }
        leavingOnboarding_ = leaving;
        leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
        for (QWidget* child : leaving->findChildren<QWidget*>())
            child->setFocusPolicy(Qt::NoFocus);
        if (QWidget* focused = window()->focusWidget(); focused && leaving->isAncestorOf(focused))
            focusAfterOnboarding(leaving);
        // Deleted later, never here: the completion may come from the flow's own click.
        fadeOnboarding(leaving, 1, 0, [leaving] {
            leaving->hide();
            leaving->deleteLater();
        });
    }
    placeOverlays();
}

void RootView::focusAfterOnboarding(QWidget* leaving) {
    // As if the overlay had been hidden: the focus goes to the next widget of the window that takes it.
    window()->focusWidget()->clearFocus();
    for (QWidget* next = nextInFocusChain(); next && next != this; next = next->nextInFocusChain()) {
        if (next != leaving && !leaving->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) &&
            next->isEnabled() && next->isVisibleTo(window())) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void RootView::fadeOnboarding(QWidget* overlay, qreal from, qreal to, std::function<void()> done) {
    if (!isVisible() || reducesMotion(this)) {
        overlay->setGraphicsEffect(nullptr);
        done();
        return;
    }
    auto* fade = new QGraphicsOpacityEffect(overlay);
    fade->setOpacity(from);
    overlay->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", overlay);
    animation->setDuration(onboardingFadeMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(to);
    // Queued: the effect the animation drives goes only after the animation has stopped and gone.
    connect(
        animation, &QPropertyAnimation::finished, overlay,
        [overlay, done = std::move(done)] {
            // Faded in, the flow draws without the effect again, so its own page fades show.
            overlay->setGraphicsEffect(nullptr);
            done();
        },
        Qt::QueuedConnection);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RootView::showPostCrashPrompt() {
    if (postCrashPrompt_)
        return;
    PostCrashPromptSheet::Actions actions{
        [this] { controller_.sendCrashReportOnce(); }, [this] { controller_.enableCrashReports(); },
        [this] { controller_.dismissCrashPrompt(); }, [this] { controller_.neverAskAboutCrashes(); }};
    auto* sheet = new PostCrashPromptSheet(std::move(actions), window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    postCrashPrompt_ = sheet;
    sheet->open();
}

void RootView::placeOverlays() {
    for (QWidget* overlay : {leavingOnboarding_.data(), onboarding_.data()}) {
        if (overlay) {
            overlay->setGeometry(rect());
            overlay->raise();
        }
    }
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void RootView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).window);
}

} // namespace tarnwell
