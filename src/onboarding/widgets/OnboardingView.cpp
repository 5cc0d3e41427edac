#include "onboarding/widgets/OnboardingView.h"

#include "actions/LiveModelActionService.h"
#include "onboarding/widgets/OnboardingBlocks.h"
#include "onboarding/widgets/OnboardingEmptyView.h"
#include "onboarding/widgets/OnboardingMenuBarView.h"
#include "onboarding/widgets/OnboardingPermissionView.h"
#include "onboarding/widgets/OnboardingResultsView.h"
#include "onboarding/widgets/OnboardingScanningView.h"
#include "onboarding/widgets/OnboardingWelcomeView.h"
#include "platform/PlatformLayout.h"
#include "platform/linux/LiveContinuousTimer.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QVariantAnimation>

namespace tarnwell {

namespace {
constexpr int pageChangeMs = 220;
constexpr int skipInset = 18;
} // namespace

// Holds the page and, while pages change, draws the leaving page's picture as it fades and slides out.
class OnboardingView::PageArea : public QWidget {
public:
    using QWidget::QWidget;

    QPixmap leaving;
    QPoint leavingOrigin;
    qreal progress = 1;
    int slide = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        if (leaving.isNull())
            return;
        QPainter painter(this);
        painter.setOpacity(1 - progress);
        painter.drawPixmap(leavingOrigin + QPoint(int(progress * slide), 0), leaving);
    }
};

OnboardingView::OnboardingView(const OnboardingServices& services, std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("onboarding"));
    if (!services_.isTrayAvailable)
        services_.isTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!services_.makeTimer)
        services_.makeTimer = [](QObject* parent) -> ContinuousTimer* { return new LiveContinuousTimer(parent); };

    flow_ = new OnboardingFlowController(services_.activity, services_.analytics, services_.clock, services_.makeTimer,
                                         std::move(onComplete), this);
    connect(flow_, &OnboardingFlowController::finished, this, &OnboardingView::finished);
    connect(flow_, &OnboardingFlowController::stepChanged, this, &OnboardingView::showStep);

    // The pages see the light set whatever the window's scheme; the backdrop and "Skip setup" do not.
    area_ = new PageArea(this);
    setColorScheme(area_, ColorScheme::light);
    skip_ = new OnboardingTextButton(QStringLiteral("Skip setup"), designFont(12, QFont::Medium), &Palette::text3, this);
    skip_->setObjectName(QStringLiteral("onboardingSkip"));
    skip_->setSurface(&Palette::desktop);
    connect(skip_, &QAbstractButton::clicked, flow_, &OnboardingFlowController::skipSetup);

    page_ = makePage(flow_->step());
    page_->show();
    skip_->raise();
}

OnboardingView::~OnboardingView() {
    // Pages (also one still waiting for deletion after a page change) hold the flow; they go first.
    delete area_;
    // The shell removes the view as soon as the flow has finished, which may be before the scanning
    // page's settle wait has run out; the wait and its report outlive the view.
    flow_->outliveOwner(QCoreApplication::instance());
}

bool OnboardingView::isChangingPage() const { return transition_ != nullptr; }

QWidget* OnboardingView::makePage(OnboardingStep step) {
    QWidget* page = nullptr;
    switch (step) {
    case OnboardingStep::welcome:
        page = new OnboardingWelcomeView([this] { flow_->getStarted(); }, area_);
        break;
    case OnboardingStep::permission: {
        const ModelFolderRoots& roots = services_.modelFolders;
        permission_ = std::make_unique<OnboardingPermissionStep>(
            services_.analytics, [&roots] { return roots.modelRoots(); }, [this] { flow_->leavePermission(); },
            [this] { flow_->leavePermission(); }, services_.probeFolders);
        page = new OnboardingPermissionView(*permission_, services_.layout.homeDirectory(), area_);
        break;
    }
    case OnboardingStep::scanning:
        page = new OnboardingScanningView(services_.activity, *flow_, area_);
        break;
    case OnboardingStep::results:
        page = new OnboardingResultsView(
            services_.activity, [this] { flow_->leaveResults(); }, [this] { flow_->leaveResults(); }, area_);
        break;
    case OnboardingStep::menuBar:
        page = new OnboardingMenuBarView(services_.preferences, services_.launchAtLogin, services_.isTrayAvailable(),
                                         [this] { flow_->finish(); }, area_);
        break;
    case OnboardingStep::empty:
        page = new OnboardingEmptyView(services_.urls, [this] { flow_->finish(); }, area_);
        break;
    }
    page->installEventFilter(this);
    return page;
}

void OnboardingView::showStep(OnboardingStep step) {
    QWidget* old = page_;
    const QPoint oldOrigin = old ? old->pos() : QPoint();
    // Whoever had the keyboard in the flow finds it on the new page's main button: on the leaving page,
    // or on "Skip setup", where it falls while a page without buttons (scanning) shows.
    QWidget* focused = QApplication::focusWidget();
    const bool flowHadFocus = focused && isAncestorOf(focused);
    const bool animate = old && isVisible() && !reducesMotion(this);
    QPixmap picture;
    if (animate)
        picture = old->grab();
    if (transition_) {
        transition_->stop();
        delete transition_;
        transition_ = nullptr;
    }
    if (old) {
        old->removeEventFilter(this);
        old->hide();
        old->deleteLater();
    }
    page_ = makePage(step);
    placePage();
    page_->show();
    if (flowHadFocus || !focused)
        focusPage();
    if (!animate) {
        area_->leaving = {};
        area_->update();
        return;
    }

    // The new page fades and slides in from the trailing edge while the old one leaves towards it.
    area_->leaving = picture;
    area_->leavingOrigin = oldOrigin;
    area_->slide = std::max(1, area_->width() - oldOrigin.x());
    area_->progress = 0;
    auto* fade = new QGraphicsOpacityEffect(page_);
    fade->setOpacity(0);
    page_->setGraphicsEffect(fade);
    transition_ = new QVariantAnimation(this);
    transition_->setDuration(pageChangeMs);
    transition_->setEasingCurve(QEasingCurve::InOutQuad);
    transition_->setStartValue(0.0);
    transition_->setEndValue(1.0);
    connect(transition_, &QVariantAnimation::valueChanged, this, [this, fade](const QVariant& value) {
        const qreal progress = value.toReal();
        area_->progress = progress;
        fade->setOpacity(progress);
        page_->move(pageOrigin() + QPoint(int((1 - progress) * area_->slide), 0));
        area_->update();
    });
    connect(transition_, &QVariantAnimation::finished, this, [this] {
        area_->leaving = {};
        area_->update();
        if (page_) {
            page_->setGraphicsEffect(nullptr);
            placePage();
        }
        transition_->deleteLater();
        transition_ = nullptr;
    });
    page_->move(pageOrigin() + QPoint(area_->slide, 0));
    transition_->start();
}

QPoint OnboardingView::pageOrigin() const {
    if (!page_)
        return {};
    // The card itself is centred; its widget reaches further for the shadow.
    const QSize size = page_->sizeHint();
    const QRect card = QRect(QPoint(), size).marginsRemoved(OnboardingCard::shadowMargins);
    const QPoint centre = area_->rect().center();
    return {centre.x() - card.center().x(), std::max(0, centre.y() - card.center().y())};
}

void OnboardingView::placePage() {
    if (!page_)
        return;
    page_->resize(page_->sizeHint());
    if (!transition_)
        page_->move(pageOrigin());
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_ && event->type() == QEvent::LayoutRequest)
        placePage();
    return QWidget::eventFilter(watched, event);
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keyboard starts on the page, not on whatever lies under the flow.
    if (!isAncestorOf(QApplication::focusWidget()))
        focusPage();
    flow_->appear();
}

void OnboardingView::focusPage() {
    if (!page_)
        return;
    // The page's main action (the primary button) first, else its first button.
    OnboardingPlainButton* first = nullptr;
    for (OnboardingPlainButton* button : page_->findChildren<OnboardingPlainButton*>()) {
        if (!button->isVisibleTo(page_) || !button->isEnabled())
            continue;
        const auto* kind = qobject_cast<OnboardingButton*>(button);
        if (kind && kind->kind() == OnboardingButtonKind::primary) {
            first = button;
            break;
        }
        if (!first)
            first = button;
    }
    if (first)
        first->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    area_->setGeometry(rect());
    const QSize skipSize = skip_->sizeHint();
    // The title itself keeps its inset; the room for the focus ring lies around it.
    const int room = OnboardingTextButton::ringRoom;
    skip_->setGeometry(width() - skipInset - skipSize.width() + room, skipInset - room, skipSize.width(),
                       skipSize.height());
    placePage();
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).desktop);
}

} // namespace tarnwell
