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
const QColor tileShadowColor(0, 0, 0, int(255 * 0.22));
} // namespace

OnboardingBrandTile::OnboardingBrandTile(QWidget* parent) : QWidget(parent) {
    // Room for the shadow below the tile; the tile itself stays centred on the column.
    const int reach = SoftShadow::reach(tileShadowBlur);
    setFixedSize(tileSide + 2 * reach, tileSide + reach + tileShadowDrop);
    setContentsMargins(reach, 0, reach, reach + tileShadowDrop);
    auto* glyph = new OnboardingTarnwellGlyph(38, &Palette::text, 2, QColor(Qt::white), this);
    glyph->move(reach + (tileSide - 38) / 2, (tileSide - 38) / 2);
    setAttribute(Qt::WA_TranslucentBackground);
}

void OnboardingBrandTile::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    const int reach = SoftShadow::reach(tileShadowBlur);
    const QRectF tile(reach, 0, tileSide, tileSide);
    QPainterPath shape;
    shape.addRoundedRect(tile, tileRadius, tileRadius);
    if (shadow_.image.isNull() || !qFuzzyCompare(shadow_.image.devicePixelRatio(), devicePixelRatioF()))
        shadow_ = SoftShadow::of(shape, tileShadowBlur, tileShadowColor, devicePixelRatioF());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(shadow_.origin + QPointF(0, tileShadowDrop), shadow_.image);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    QColor start = palette.accent;
    start.setAlphaF(0.92);
    fill.setColorAt(0, start);
    fill.setColorAt(1, palette.accent);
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
    const int shadowBelow = SoftShadow::reach(tileShadowBlur) + tileShadowDrop;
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
