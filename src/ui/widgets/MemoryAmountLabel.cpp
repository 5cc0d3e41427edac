#include "ui/widgets/MemoryAmountLabel.h"

#include "ui/SharedTexts.h"
#include "ui/widgets/PaletteScope.h"

#include <QEvent>
#include <QPainter>
#include <QProgressBar>

namespace tarnwell {

namespace {
constexpr QSize progressSize(40, 6);
} // namespace

MemoryAmountLabel::MemoryAmountLabel(QWidget* parent) : QWidget(parent), progress_(new QProgressBar(this)) {
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(progressSize);
    progress_->setAccessibleName(QStringLiteral("Measuring"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    contentChanged();
}

MemoryAmountLabel::MemoryAmountLabel(std::optional<quint64> bytes, bool isAnalyzing, const QFont& font,
                                     std::optional<QColor> foreground, QWidget* parent)
    : MemoryAmountLabel(parent) {
    bytes_ = bytes;
    isAnalyzing_ = isAnalyzing;
    foreground_ = foreground;
    setFont(font);
    contentChanged();
}

void MemoryAmountLabel::setBytes(std::optional<quint64> bytes) {
    if (bytes != bytes_) {
        bytes_ = bytes;
        contentChanged();
    }
}

void MemoryAmountLabel::setAnalyzing(bool analyzing) {
    if (analyzing != isAnalyzing_) {
        isAnalyzing_ = analyzing;
        contentChanged();
    }
}

void MemoryAmountLabel::setForeground(std::optional<QColor> color) {
    if (color != foreground_) {
        foreground_ = color;
        update();
    }
}

QString MemoryAmountLabel::displayedText() const {
    return showsProgress() ? QString() : formatMemoryBytes(bytes_, locale());
}

QColor MemoryAmountLabel::displayedColor() const {
    if (foreground_) {
        return *foreground_;
    }
    const Palette& palette = paletteOf(this);
    return bytes_ ? palette.text : palette.text3;
}

QSize MemoryAmountLabel::sizeHint() const {
    if (showsProgress()) {
        return progressSize;
    }
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(displayedText()), metrics.height()};
}

void MemoryAmountLabel::paintEvent(QPaintEvent*) {
    if (showsProgress()) {
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(displayedColor());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, displayedText());
}

void MemoryAmountLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void MemoryAmountLabel::resizeEvent(QResizeEvent* event) {
    progress_->move(0, qMax(0, (height() - progressSize.height()) / 2));
    QWidget::resizeEvent(event);
}

void MemoryAmountLabel::contentChanged() {
    progress_->setVisible(showsProgress());
    progress_->move(0, qMax(0, (height() - progressSize.height()) / 2));
    setAccessibleName(showsProgress() ? QStringLiteral("Measuring") : displayedText());
    updateGeometry();
    update();
}

} // namespace tarnwell
