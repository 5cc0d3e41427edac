/*
 * Draws a warning card whose texts and symbol are child labels and whose background and border are
 * painted by the widget itself. Subclasses supply everything through setContent, which stores the
 * symbol names and colour roles and then recolours the labels. Colours are kept as roles and
 * looked up in the current palette on use, so a palette change or a move to another window needs
 * only refreshColors and a repaint.
 */
#include "watchers/widgets/WarningBanner.h"

#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

constexpr int symbolSize = 16;
constexpr qreal cornerRadius = 10;

// Changes a copy of the label's palette and sets it back, so its other colour roles stay as they
// were.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

WarningBanner::WarningBanner(QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), title_(new QLabel(this)), detail_(new QLabel(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The minimum vertical policy treats the size hint as the least height, so a layout may
    // stretch the card but not squeeze the text.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    icon_->setFixedSize(symbolSize, symbolSize);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(designFont(12.5, QFont::DemiBold));
    detail_->setTextFormat(Qt::PlainText);
    detail_->setFont(designFont(11.5));
    // Wraps instead of cutting the sentence off: its height follows its width.
    detail_->setWordWrap(true);
    detail_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(title_);
    texts->addWidget(detail_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(10);
    row->addWidget(icon_, 0, Qt::AlignTop);
    // The texts take the width and keep to the left; the row's spacing leaves room after them.
    row->addLayout(texts, 1);
    row->addSpacing(8);
}

QString WarningBanner::title() const {
    return title_->text();
}

QString WarningBanner::detail() const {
    return detail_->text();
}

QColor WarningBanner::symbolColor() const {
    // The role is a pointer to a Palette member, applied here to whichever palette is current.
    return paletteOf(this).*symbolRole_;
}

QColor WarningBanner::borderColor() const {
    QColor color = paletteOf(this).*borderRole_;
    // Softens the border to 35% opacity; the symbol keeps the full colour even when both share a
    // role.
    color.setAlphaF(0.35f);
    return color;
}

void WarningBanner::setContent(const QString& symbol, const QString& fallbackIcon, ColorRole symbolRole,
                               ColorRole borderRole, const QString& title, const QString& detail) {
    symbol_ = symbol;
    fallbackIcon_ = fallbackIcon;
    symbolRole_ = symbolRole;
    borderRole_ = borderRole;
    title_->setText(title);
    // A hidden label takes no room in the layout, so without a title the detail moves up to the
    // top.
    title_->setVisible(!title.isEmpty());
    detail_->setText(detail);
    // Must follow the assignments above, since it renders the pixmap from the stored symbol names
    // and role.
    refreshColors();
    // The border is painted by this widget, not by a label, so a new border role needs its own
    // repaint.
    update();
}

void WarningBanner::refreshColors() {
    const Palette& palette = paletteOf(this);
    setTextColor(title_, palette.text);
    setTextColor(detail_, palette.text2);
    // Renders the symbol for the screen's pixel density: at a ratio of 2, 16 logical pixels cover
    // 32 device pixels.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = symbolPixmap(symbol_, symbolSize, symbolColor(), ratio);
    if (pixmap.isNull() && !fallbackIcon_.isEmpty())
        pixmap = symbolPixmap(fallbackIcon_, symbolSize, symbolColor(), ratio);
    icon_->setPixmap(pixmap);
}

void WarningBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the card's edge.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A 1-pixel pen straddles its path, so with the half-pixel inset a 100-wide widget has its
    // path from 0.5 to 99.5 and its stroke from 0 to 100, with nothing clipped.
    QPainterPath path;
    path.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(path, paletteOf(this).sunken);
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(path);
}

void WarningBanner::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        refreshColors();
    // The base handler schedules the repaint that brings the card and border to the new palette.
    QWidget::changeEvent(event);
}

void WarningBanner::showEvent(QShowEvent* event) {
    // The window it was placed in may have a different scheme from the one it was built under.
    refreshColors();
    QWidget::showEvent(event);
}

} // namespace tarnwell
