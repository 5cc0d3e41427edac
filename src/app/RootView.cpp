#include "app/RootView.h"

#include "app/ScreenSwitch.h"
#include "app/SidebarView.h"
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

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

constexpr int bannerMaxWidth = 520;
constexpr int bannerTopInset = 12;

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
    if (controller_.showsOnboarding() && !onboarding_) {
        onboarding_ = onboardingFactory_([this] { controller_.completeOnboarding(); }, this);
        onboarding_->show();
    } else if (!controller_.showsOnboarding() && onboarding_) {
        onboarding_->hide();
        onboarding_->deleteLater();
    }
    placeOverlays();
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
    if (onboarding_) {
        onboarding_->setGeometry(rect());
        onboarding_->raise();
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
