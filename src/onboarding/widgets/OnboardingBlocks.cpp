#include "onboarding/widgets/OnboardingBlocks.h"

#include "onboarding/OnboardingGlyphGeometry.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace tarnwell {

// --- OnboardingText

OnboardingText::OnboardingText(const QString& text, const QFont& font, PaletteRole role, Qt::Alignment alignment,
                               qreal lineSpacing, int maxWidth, QWidget* parent)
    : QWidget(parent), text_(text), role_(role), alignment_(alignment), lineSpacing_(lineSpacing),
      maxWidth_(maxWidth) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void OnboardingText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void OnboardingText::setRole(PaletteRole role) {
    role_ = role;
    color_.reset();
    update();
}

void OnboardingText::setColor(const QColor& color) {
    color_ = color;
    update();
}

int OnboardingText::textWidth(int widgetWidth) const { return std::max(1, std::min(widgetWidth, maxWidth_)); }

qreal OnboardingText::layoutLines(qreal width, QTextLayout& layout) const {
    layout.setText(text_);
    layout.setFont(font());
    QTextOption option(alignment_ & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (!first)
            y += lineSpacing_;
        first = false;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

int OnboardingText::heightForWidth(int width) const {
    QTextLayout layout;
    return int(std::ceil(layoutLines(textWidth(width), layout)));
}

QSize OnboardingText::sizeHint() const {
    const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1;
    const int width = std::min(natural, maxWidth_);
    return {width, heightForWidth(width)};
}

QSize OnboardingText::minimumSizeHint() const { return {1, heightForWidth(sizeHint().width())}; }

void OnboardingText::paintEvent(QPaintEvent*) {
    const int lineWidth = textWidth(width());
    QTextLayout layout;
    layoutLines(lineWidth, layout);
    QPainter painter(this);
    painter.setPen(color_.value_or(paletteOf(this).*role_));
    const qreal left = (alignment_ & Qt::AlignHCenter) ? (width() - lineWidth) / 2.0 : 0;
    layout.draw(&painter, QPointF(left, 0));
}

OnboardingText* onboardingBodyText(const QString& text, QWidget* parent) {
    return new OnboardingText(text, designFont(14), &Palette::text2, Qt::AlignHCenter, 3, 390, parent);
}

// --- OnboardingCard

namespace {
constexpr qreal cardShadowBlur = 28;
constexpr int cardShadowDrop = 18;
const QColor cardShadowColor(0, 0, 0, int(255 * 0.22));
} // namespace

const QMargins OnboardingCard::shadowMargins{SoftShadow::reach(cardShadowBlur),
                                             std::max(0, SoftShadow::reach(cardShadowBlur) - cardShadowDrop),
                                             SoftShadow::reach(cardShadowBlur),
                                             SoftShadow::reach(cardShadowBlur) + cardShadowDrop};

OnboardingCard::OnboardingCard(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadowMargins + QMargins(padding, padding, padding, padding));
    layout->setSpacing(0);
    content->setParent(this);
    content->setFixedWidth(contentWidth);
    layout->addWidget(content);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QRect OnboardingCard::cardRect() const { return rect().marginsRemoved(shadowMargins); }

void OnboardingCard::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    const QRectF card = cardRect();
    const qreal ratio = devicePixelRatioF();
    QPainterPath shape;
    shape.addRoundedRect(card, cornerRadius, cornerRadius);
    if (shadow_.image.isNull() || shadowCard_ != card || !qFuzzyCompare(shadow_.image.devicePixelRatio(), ratio)) {
        shadow_ = SoftShadow::of(shape, cardShadowBlur, cardShadowColor, ratio);
        shadowCard_ = card;
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(shadow_.origin + QPointF(0, cardShadowDrop), shadow_.image);
    painter.fillPath(shape, palette.window);
    // The border lies just inside the edge.
    painter.setPen(QPen(palette.separator, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius - 0.25, cornerRadius - 0.25);
}

// --- buttons

namespace {

struct ButtonLook {
    QFont font;
    int sidePadding;
    int height;
};

ButtonLook lookOf(OnboardingButtonKind kind) {
    switch (kind) {
    case OnboardingButtonKind::primary:
        return {designFont(14, QFont::DemiBold), 24, 38};
    case OnboardingButtonKind::secondary:
        return {designFont(13.5, QFont::Medium), 14, 36};
    case OnboardingButtonKind::tertiary:
        return {designFont(13, QFont::Medium), 16, 34};
    }
    Q_UNREACHABLE();
}

// The plain button's only feedback: the label dims while pressed or disabled.
qreal labelOpacity(const QAbstractButton& button) {
    if (!button.isEnabled())
        return 0.45;
    return button.isDown() ? 0.6 : 1.0;
}

} // namespace

bool OnboardingPlainButton::showsFocus() const {
    return showsFocusRing(this);
}

void OnboardingPlainButton::paintFocus(QPainter& painter, const QRectF& shape, qreal radius, const QColor& fill) {
    if (!showsFocus())
        return;
    QColor shown = fill;
    if (shown.isValid())
        shown.setAlphaF(static_cast<float>(shown.alphaF() * painter.opacity()));
    paintFocusRing(painter, this, shape, radius, paletteOf(this).*surface_, shown);
}

void OnboardingPlainButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

OnboardingButton::OnboardingButton(OnboardingButtonKind kind, const QString& title, QWidget* parent)
    : OnboardingPlainButton(parent), kind_(kind) {
    setText(title);
    setFont(lookOf(kind).font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize OnboardingButton::sizeHint() const {
    const ButtonLook look = lookOf(kind_);
    const int textWidth = int(std::ceil(QFontMetricsF(look.font).horizontalAdvance(text())));
    return {textWidth + 2 * look.sidePadding, look.height};
}

void OnboardingButton::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(labelOpacity(*this));
    const QRectF shape = QRectF(rect());
    const qreal radius = shape.height() / 2;
    QColor textColor = palette.text;
    QColor fill;
    switch (kind_) {
    case OnboardingButtonKind::primary:
        fill = palette.accent;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(shape, radius, radius);
        textColor = Qt::white;
        break;
    case OnboardingButtonKind::secondary:
        textColor = palette.text2;
        break;
    case OnboardingButtonKind::tertiary:
        fill = palette.control;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(shape, radius, radius);
        painter.setPen(QPen(palette.controlBorder, 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape.adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25, radius - 0.25);
        break;
    }
    painter.setPen(textColor);
    painter.setFont(font());
    painter.drawText(shape, Qt::AlignCenter, text());
    paintFocus(painter, shape, radius, fill);
}

OnboardingTextButton::OnboardingTextButton(const QString& title, const QFont& font, PaletteRole role,
                                           QWidget* parent)
    : OnboardingPlainButton(parent), role_(role) {
    setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize OnboardingTextButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2 + 2 * ringRoom,
            int(std::ceil(metrics.height())) + 2 * ringRoom};
}

void OnboardingTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(labelOpacity(*this));
    const QColor color = paletteOf(this).*role_;
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignCenter, text());
    paintFocus(painter, QRectF(rect()), 4);
}

// --- progress

namespace {
constexpr int frameMs = 40;
} // namespace

OnboardingSpinner::OnboardingSpinner(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
    timer_.setInterval(frameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 24;
        update();
    });
}

void OnboardingSpinner::showEvent(QShowEvent*) {
    if (!reducesMotion(this))
        timer_.start();
}

void OnboardingSpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void OnboardingSpinner::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal line = std::max(1.5, diameter_ / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.setPen(QPen(palette.separator, line));
    painter.drawEllipse(ring);
    QPen arc(palette.text2, line);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    painter.drawArc(ring, int((90 - step_ * 15) * 16), -100 * 16);
}

OnboardingProgressBar::OnboardingProgressBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    timer_.setInterval(frameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 50;
        update();
    });
}

void OnboardingProgressBar::showEvent(QShowEvent*) {
    if (!reducesMotion(this))
        timer_.start();
}

void OnboardingProgressBar::hideEvent(QHideEvent*) { timer_.stop(); }

void OnboardingProgressBar::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2;
    QColor faint = palette.accent;
    faint.setAlphaF(0.18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint);
    painter.drawRoundedRect(track, radius, radius);
    // A third of the track sweeps across it, entering and leaving at the ends.
    const qreal segment = track.width() / 3;
    const qreal left = -segment + (track.width() + segment) * (step_ / 50.0);
    painter.setClipRect(track);
    painter.setBrush(palette.accent);
    painter.drawRoundedRect(QRectF(left, 0, segment, track.height()), radius, radius);
}

// --- OnboardingCheckIcon

OnboardingCheckIcon::OnboardingCheckIcon(OnboardingCheckState state, QWidget* parent)
    : QWidget(parent), state_(state), spinner_(new OnboardingSpinner(11, this)) {
    setFixedSize(15, 15);
    spinner_->move(2, 2);
    spinner_->setVisible(state == OnboardingCheckState::active);
}

void OnboardingCheckIcon::setState(OnboardingCheckState state) {
    if (state == state_)
        return;
    state_ = state;
    spinner_->setVisible(state == OnboardingCheckState::active);
    update();
}

void OnboardingCheckIcon::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    if (state_ == OnboardingCheckState::done) {
        const QPixmap check = symbolPixmap(QStringLiteral("checkmark"), 12, palette.ok, devicePixelRatioF());
        painter.drawPixmap(QPointF(1.5, 1.5), check);
    } else if (state_ == OnboardingCheckState::waiting) {
        painter.setPen(palette.text3);
        painter.setFont(designFont(15, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("·"));
    }
}

// --- OnboardingTarnwellGlyph

OnboardingTarnwellGlyph::OnboardingTarnwellGlyph(int size, PaletteRole stroke, qreal lineWidth,
                                                 std::optional<QColor> fixed, QWidget* parent)
    : QWidget(parent), size_(size), stroke_(stroke), lineWidth_(lineWidth), fixed_(fixed) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void OnboardingTarnwellGlyph::paintEvent(QPaintEvent*) {
    const QColor color = fixed_.value_or(paletteOf(this).*stroke_);
    const OnboardingGlyphGeometry glyph = OnboardingGlyphGeometry::forSize(size_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(glyph.centre, glyph.dotRadius, glyph.dotRadius);
    QPen pen(color, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyph.arcs());
}

// --- OnboardingSymbol

OnboardingSymbol::OnboardingSymbol(const QString& symbolName, int pixelSize, QSize frame, PaletteRole role,
                                   std::optional<QColor> fixed, qreal dropBy, QWidget* parent)
    : QWidget(parent), name_(symbolName), pixelSize_(pixelSize), frame_(frame), role_(role), fixed_(fixed),
      dropBy_(dropBy) {
    setFixedSize(frame.width(), frame.height() + int(std::ceil(dropBy)));
}

void OnboardingSymbol::setSymbol(const QString& symbolName, PaletteRole role, std::optional<QColor> fixed) {
    name_ = symbolName;
    role_ = role;
    fixed_ = fixed;
    update();
}

void OnboardingSymbol::paintEvent(QPaintEvent*) {
    const QColor color = fixed_.value_or(paletteOf(this).*role_);
    const QPixmap symbol = symbolPixmap(name_, pixelSize_, color, devicePixelRatioF());
    if (symbol.isNull())
        return;
    QPainter painter(this);
    const QPointF origin((frame_.width() - pixelSize_) / 2.0, (frame_.height() - pixelSize_) / 2.0 + dropBy_);
    painter.drawPixmap(origin, symbol);
}

// --- OnboardingMark

OnboardingMark::OnboardingMark(OnboardingMarkGeometry::Kind kind, qreal points, QSize frame, PaletteRole role,
                               std::optional<QColor> fixed, qreal dropBy, QWidget* parent)
    : QWidget(parent), kind_(kind), points_(points), frame_(frame), role_(role), fixed_(fixed), dropBy_(dropBy) {
    setFixedSize(frame.width(), frame.height() + int(std::ceil(dropBy)));
}

void OnboardingMark::paintEvent(QPaintEvent*) {
    const OnboardingMarkGeometry mark = OnboardingMarkGeometry::forSize(kind_, points_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((frame_.width() - points_) / 2.0, (frame_.height() - points_) / 2.0 + dropBy_);
    painter.setPen(QPen(fixed_.value_or(paletteOf(this).*role_), mark.strokeWidth, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark.path);
}

// --- OnboardingPanel

OnboardingPanel::OnboardingPanel(PaletteRole fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

void OnboardingPanel::setFill(PaletteRole fill, qreal opacity) {
    fill_ = fill;
    opacity_ = opacity;
    update();
}

void OnboardingPanel::paintEvent(QPaintEvent*) {
    QColor color = paletteOf(this).*fill_;
    color.setAlphaF(color.alphaF() * opacity_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace tarnwell
