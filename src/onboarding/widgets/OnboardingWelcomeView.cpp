#include "onboarding/widgets/OnboardingWelcomeView.h"

#include "onboarding/widgets/OnboardingPageKit.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"

#include <QPainter>
#include <QPainterPath>

namespace tarnwell {

using namespace onboardingkit;

namespace {
constexpr int tileSide = 66;
constexpr qreal tileRadius = 16;
constexpr qreal tileShadowBlur = 10;
constexpr int tileShadowDrop = 3;
} // namespace

OnboardingBrandTile::OnboardingBrandTile(QWidget* parent) : QWidget(parent) {
    // Room for the shadow below the tile; the tile itself stays centred on the column.
    const int reach = shadowReach(tileShadowBlur);
    setFixedSize(tileSide + 2 * reach, tileSide + reach + tileShadowDrop);
    setContentsMargins(reach, 0, reach, reach + tileShadowDrop);
    auto* glyph = new OnboardingTarnwellGlyph(38, &Palette::text, 2, QColor(Qt::white), this);
    glyph->move(reach + (tileSide - 38) / 2, (tileSide - 38) / 2);
    setAttribute(Qt::WA_TranslucentBackground);
}

void OnboardingBrandTile::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    const int reach = shadowReach(tileShadowBlur);
    const QRectF tile(reach, 0, tileSide, tileSide);
    if (shadow_.isNull() || !qFuzzyCompare(shadow_.devicePixelRatio(), devicePixelRatioF()))
        shadow_ = roundedShadow(tile.size(), tileRadius, tileShadowBlur, 0.22, devicePixelRatioF());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(0, tileShadowDrop - reach), shadow_);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    QColor start = palette.accent;
    start.setAlphaF(0.92);
    fill.setColorAt(0, start);
    fill.setColorAt(1, palette.accent);
    QPainterPath shape;
    shape.addRoundedRect(tile, tileRadius, tileRadius);
    // The window shows through the 8 % that the gradient leaves open.
    painter.fillPath(shape, palette.window);
    painter.fillPath(shape, fill);
}

OnboardingWelcomeView::OnboardingWelcomeView(std::function<void()> onGetStarted, QWidget* parent)
    : OnboardingCard(new QWidget, parent) {
    setObjectName(QStringLiteral("onboardingWelcome"));
    QVBoxLayout* stack = column(content());
    stack->addWidget(new OnboardingBrandTile, 0, Qt::AlignHCenter);
    // The tile's widget carries its shadow below it; the title keeps 20 below the tile itself.
    const int shadowBelow = shadowReach(tileShadowBlur) + tileShadowDrop;
    addSpaced(stack, new OnboardingText(QStringLiteral("Welcome to Tarnwell"), trackedFont(25, QFont::Bold, -0.7),
                                        &Palette::text, Qt::AlignHCenter),
              20 - shadowBelow);
    addSpaced(stack,
              onboardingBodyText(QStringLiteral("Some of your apps run AI models directly on this computer. They are "
                                                "fast and private, but they hold memory and use battery — often "
                                                "long after you have stopped using them.")),
              9);
    addSpaced(stack, onboardingBodyText(QStringLiteral("Tarnwell shows you every one of them, in one place.")), 12);
    getStarted_ = new OnboardingButton(OnboardingButtonKind::primary, QStringLiteral("Get started"));
    addSpaced(stack, getStarted_, 26, Qt::AlignHCenter);
    addSpaced(stack, new OnboardingText(QStringLiteral("Takes about a minute"), designFont(12), &Palette::text3,
                                        Qt::AlignHCenter),
              12);
    connect(getStarted_, &QAbstractButton::clicked, this, [onGetStarted = std::move(onGetStarted)] { onGetStarted(); });
}

} // namespace tarnwell
