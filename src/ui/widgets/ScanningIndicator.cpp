#include "ui/widgets/ScanningIndicator.h"

#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>

#include <cmath>

namespace tarnwell {

namespace {

constexpr qreal stackSide = 76;
constexpr qreal spacing = 10;
constexpr qreal ringDiameter = 34;
constexpr qint64 ringPeriodMs = 1800;
constexpr qint64 ringDelaysMs[2] = {0, 900};
constexpr qint64 pulseMs = 900;

QEasingCurve bezier(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

const QEasingCurve& easeOut() {
    static const QEasingCurve curve = bezier({0, 0}, {0.58, 1});
    return curve;
}

const QEasingCurve& easeInOut() {
    static const QEasingCurve curve = bezier({0.42, 0}, {0.58, 1});
    return curve;
}

QFont captionFont() {
    return designFont(13, QFont::DemiBold);
}

} // namespace

ScanningIndicator::ScanningIndicator(const QString& text, const QString& symbolName, QWidget* parent)
    : QWidget(parent), text_(text), symbol_(symbolName) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(text);
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

bool ScanningIndicator::showsRings() const {
    return !reducesMotion(this);
}

ScanningIndicator::Frame ScanningIndicator::frameAt(qint64 elapsedMs) const {
    Frame frame{{0.85, 0.85}, {0.55, 0.55}, 0.72};
    if (!isAnimating_) {
        return frame;
    }
    if (!showsRings()) {
        // Nothing moves: the symbol simply becomes fully opaque.
        frame.ringOpacity[0] = frame.ringOpacity[1] = 0;
        frame.symbolOpacity = 1;
        return frame;
    }
    for (int ring = 0; ring < 2; ++ring) {
        const qint64 since = elapsedMs - ringDelaysMs[ring];
        if (since < 0) {
            continue;
        }
        // Each period grows the ring from 0.85 to 2.1 times its size while it fades out, then restarts.
        const qreal progress =
            easeOut().valueForProgress(static_cast<qreal>(since % ringPeriodMs) / ringPeriodMs);
        frame.ringScale[ring] = 0.85 + (2.1 - 0.85) * progress;
        frame.ringOpacity[ring] = 0.55 * (1 - progress);
    }
    // The symbol pulses between 0.72 and 1, there and back.
    const qint64 phase = elapsedMs % (2 * pulseMs);
    const qreal half = static_cast<qreal>(phase < pulseMs ? phase : 2 * pulseMs - phase) / pulseMs;
    frame.symbolOpacity = 0.72 + 0.28 * easeInOut().valueForProgress(half);
    return frame;
}

QSize ScanningIndicator::minimumSizeHint() const {
    const QFontMetrics metrics(captionFont());
    return {qMax(static_cast<int>(stackSide), metrics.horizontalAdvance(text_)),
            static_cast<int>(stackSide + spacing) + metrics.height()};
}

QSize ScanningIndicator::sizeHint() const {
    return minimumSizeHint();
}

void ScanningIndicator::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    const Frame frame = frameAt(clock_.isValid() ? clock_.elapsed() : 0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QFont font = captionFont();
    const QFontMetricsF metrics(font);
    const qreal contentHeight = stackSide + spacing + metrics.height();
    const qreal top = (height() - contentHeight) / 2;
    const QPointF centre(width() / 2.0, top + stackSide / 2);

    if (showsRings()) {
        for (int ring = 0; ring < 2; ++ring) {
            QColor colour = palette.text2;
            colour.setAlphaF(static_cast<float>(colour.alphaF() * 0.45 * frame.ringOpacity[ring]));
            QPen pen(colour, 1.25, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setCosmetic(false);
            painter.save();
            painter.translate(centre);
            painter.scale(frame.ringScale[ring], frame.ringScale[ring]);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QPointF(0, 0), ringDiameter / 2, ringDiameter / 2);
            painter.restore();
        }
    }

    const QPixmap symbol = symbolPixmap(symbol_, 28, palette.text, devicePixelRatioF());
    if (!symbol.isNull()) {
        painter.setOpacity(frame.symbolOpacity);
        painter.drawPixmap(QPointF(centre.x() - 14, centre.y() - 14), symbol);
        painter.setOpacity(1);
    }

    painter.setFont(font);
    painter.setPen(palette.text);
    painter.drawText(QRectF(0, top + stackSide + spacing, width(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, text_);
}

void ScanningIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!isAnimating_) {
        isAnimating_ = true;
        clock_.start();
    }
    updateAnimations();
}

void ScanningIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frameTimer_.stop();
}

void ScanningIndicator::changeEvent(QEvent* event) {
    // The window's reduce-motion choice may have changed with its appearance.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        updateAnimations();
    }
    QWidget::changeEvent(event);
}

void ScanningIndicator::updateAnimations() {
    if (isAnimating_ && isVisible() && showsRings()) {
        frameTimer_.start();
    } else {
        frameTimer_.stop();
    }
    update();
}

} // namespace tarnwell
