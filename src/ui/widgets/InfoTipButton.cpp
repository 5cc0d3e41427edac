#include "ui/widgets/InfoTipButton.h"

#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace tarnwell {

// The pop-up: the explanation wrapped at a fixed width and growing downwards as long as it needs.
// It takes its colours from the scheme of the button's window, not from any palette of its own
// parent chain, so it reads right wherever the button sits.
class InfoTipPopup : public QFrame {
    Q_OBJECT

public:
    InfoTipPopup(const QString& text, InfoTipButton* anchor) : QFrame(anchor, Qt::Popup), anchor_(anchor) {
        setAttribute(Qt::WA_DeleteOnClose);
        const Palette& palette = Palette::forScheme(colorSchemeOf(anchor));
        label_ = new QLabel(this);
        label_->setTextFormat(Qt::PlainText);
        label_->setText(text);
        label_->setWordWrap(true);
        label_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        label_->setFont(designFont(12));
        label_->setFixedWidth(260);
        label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette colours = qtPaletteFor(palette);
        colours.setColor(QPalette::WindowText, palette.text2);
        colours.setColor(QPalette::Window, palette.window);
        setPalette(colours);
        setAutoFillBackground(true);
        setFrameShape(QFrame::Box);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(label_);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    QLabel* label() const { return label_; }

Q_SIGNALS:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // A click on the button that opened the pop-up only closes it; the button must not see the
        // same click again and reopen it.
        if (!rect().contains(event->position().toPoint()) && anchor_ &&
            anchor_->rect().contains(anchor_->mapFromGlobal(event->globalPosition().toPoint()))) {
            setAttribute(Qt::WA_NoMouseReplay);
        }
        QFrame::mousePressEvent(event);
    }

    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        Q_EMIT closed();
    }

private:
    QPointer<InfoTipButton> anchor_;
    QLabel* label_;
};

InfoTipButton::InfoTipButton(const QString& text, const QString& accessibilityLabel, QWidget* parent)
    : QAbstractButton(parent), text_(text) {
    setFixedSize(16, 16);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(accessibilityLabel);
    setAccessibleDescription(QStringLiteral("Shows an explanation"));
    connect(this, &QAbstractButton::clicked, this, [this] { setPresented(!presented_); });
}

InfoTipButton::~InfoTipButton() {
    if (popup_) {
        popup_->disconnect(this);
    }
}

QWidget* InfoTipButton::popup() const {
    return popup_;
}

void InfoTipButton::setPresented(bool presented) {
    if (presented == presented_) {
        return;
    }
    presented_ = presented;
    if (presented_) {
        popup_ = new InfoTipPopup(text_, this);
        connect(popup_, &InfoTipPopup::closed, this, &InfoTipButton::popupClosed);
        popup_->adjustSize();
        // Below the button, centred on it, like a pop-over attached to the button's bottom edge; above
        // it when the screen has no room below.
        const QSize size = popup_->sizeHint();
        const QPoint bottom = mapToGlobal(QPoint(width() / 2, height()));
        QPoint origin(bottom.x() - size.width() / 2, bottom.y() + 4);
        if (const QScreen* screen = this->screen()) {
            const QRect available = screen->availableGeometry();
            if (origin.y() + size.height() - 1 > available.bottom()) {
                origin.setY(mapToGlobal(QPoint(0, 0)).y() - size.height() - 4);
            }
            origin.setX(qBound(available.left(), origin.x(),
                               qMax(available.left(), available.right() - size.width())));
        }
        popup_->move(origin);
        popup_->show();
    } else if (popup_) {
        popup_->disconnect(this);
        popup_->close();
    }
    Q_EMIT presentedChanged(presented_);
}

void InfoTipButton::popupClosed() {
    if (presented_) {
        presented_ = false;
        Q_EMIT presentedChanged(false);
    }
}

void InfoTipButton::paintEvent(QPaintEvent*) {
    // The "info.circle" symbol at 11 points: a ring with a dot and a stem, in the tertiary colour.
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(QPointF(width() / 2.0 - 5.5, height() / 2.0 - 5.5), QSizeF(11, 11));
    painter.setPen(QPen(palette.text3, 1.1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring.adjusted(0.55, 0.55, -0.55, -0.55));
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.text3);
    const QPointF centre = ring.center();
    painter.drawEllipse(QPointF(centre.x(), centre.y() - 2.4), 0.8, 0.8);
    painter.drawRoundedRect(QRectF(centre.x() - 0.6, centre.y() - 0.9, 1.2, 4.1), 0.5, 0.5);
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), -1, palette.*surface_);
}

} // namespace tarnwell

#include "InfoTipButton.moc"
