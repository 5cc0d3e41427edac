/*
 * Provides small self-painting widgets and helpers that hold back refreshes. Colours are kept as
 * roles, pointers to members of Palette, and looked up through paletteOf when a widget paints, so
 * no widget stores a colour that could go stale. PaletteLabel differs because QLabel paints from
 * its QPalette: it copies the colour in and renews it on palette, parent and show events.
 * CoalescedRefresh puts a HeldWhileHidden in front of its timer when its context is a widget, so
 * requests made while that widget is hidden wait until it shows.
 */
#include "screens/kit/widgets/ViewPieces.h"

#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwell {

StatusDot::StatusDot(int diameter, PaletteRole role, qreal opacity, QWidget* parent)
    : QWidget(parent), role_(role), opacity_(opacity) {
    setFixedSize(diameter, diameter);
}

void StatusDot::setRole(PaletteRole role, qreal opacity) {
    if (role == role_ && opacity == opacity_)
        return;
    role_ = role;
    opacity_ = opacity;
    update();
}

QColor StatusDot::color() const {
    return faded(paletteOf(this).*role_, opacity_);
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(QRectF(rect()));
}

LineText::LineText(const QString& text, const QFont& font, PaletteRole role, Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent), text_(text), role_(role), elide_(elide) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The text is painted by hand, so assistive tools would find none without an accessible name;
    // setText keeps the two equal.
    setAccessibleName(text);
}

void LineText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    // The size hint depends on the text, so the layout has to ask again. A new role or alignment
    // needs only a repaint.
    updateGeometry();
    update();
}

void LineText::setRole(PaletteRole role) {
    if (role == role_)
        return;
    role_ = role;
    update();
}

void LineText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QString LineText::shownText() const {
    return fontMetrics().elidedText(text_, elide_, width());
}

QSize LineText::sizeHint() const {
    // The extra pixel leaves slack for rounding, so a text given exactly its hinted width is not
    // cut.
    return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()};
}

// Three ellipses wide whatever the text, 27 for an ellipsis of 9, so a long text never stops a
// layout from narrowing it.
QSize LineText::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3, fontMetrics().height()};
}

void LineText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(paletteOf(this).*role_);
    painter.drawText(rect(), static_cast<int>(alignment_) | Qt::TextSingleLine, shownText());
}

CapsuleBadge::CapsuleBadge(const QString& text, const QFont& font, PaletteRole textRole, PaletteRole fillRole,
                           qreal fillOpacity, int horizontalInset, int verticalInset, QWidget* parent)
    : QWidget(parent), text_(text), textRole_(textRole), fillRole_(fillRole), fillOpacity_(fillOpacity),
      horizontalInset_(horizontalInset), verticalInset_(verticalInset) {
    setFont(font);
    // A badge paints its text whole and never elides it, so its size is fixed to the hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void CapsuleBadge::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void CapsuleBadge::setStyle(PaletteRole textRole, PaletteRole fillRole, qreal fillOpacity) {
    if (textRole == textRole_ && fillRole == fillRole_ && fillOpacity == fillOpacity_)
        return;
    textRole_ = textRole;
    fillRole_ = fillRole;
    fillOpacity_ = fillOpacity;
    update();
}

QSize CapsuleBadge::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_) + 2 * horizontalInset_, fontMetrics().height() + 2 * verticalInset_};
}

void CapsuleBadge::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(rect());
    const qreal radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    // Only the fill is faded; the text keeps the full strength of its role.
    painter.setBrush(faded(palette.*fillRole_, fillOpacity_));
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setPen(palette.*textRole_);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

RoundedSurface::RoundedSurface(qreal radius, PaletteRole fill, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(fill) {
}

void RoundedSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(path, paletteOf(this).*fill_);
}

PaletteLabel::PaletteLabel(const QString& text, const QFont& font, PaletteRole role, bool wraps, QWidget* parent)
    : QLabel(parent), role_(role) {
    // Set before the text, so that characters looking like markup are shown as they are.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setWordWrap(wraps);
    if (wraps)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    applyColor();
}

void PaletteLabel::setRole(PaletteRole role) {
    role_ = role;
    applyColor();
}

void PaletteLabel::applyColor() {
    const QColor color = paletteOf(this).*role_;
    QPalette colors = palette();
    // This check also ends a loop: setPalette raises a PaletteChange, changeEvent calls back here,
    // and the second pass finds the colour already in place.
    if (colors.color(QPalette::WindowText) == color && colors.color(QPalette::Text) == color)
        return;
    colors.setColor(QPalette::WindowText, color);
    colors.setColor(QPalette::Text, color);
    setPalette(colors);
}

void PaletteLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
}

void PaletteLabel::showEvent(QShowEvent* event) {
    // The window it ended up in may have another scheme than the one it was built under.
    applyColor();
    QLabel::showEvent(event);
}

void fitLabelToItsLines(QLabel* label) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A newly made policy has no height-for-width, and without it a layout would not ask how tall
    // the wrapped text is at a given width.
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
}

SymbolIcon::SymbolIcon(const QString& symbol, int size, PaletteRole role, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size), role_(role) {
    setFixedSize(size, size);
}

void SymbolIcon::setSymbol(const QString& symbol, PaletteRole role) {
    if (symbol == symbol_ && role == role_)
        return;
    symbol_ = symbol;
    role_ = role;
    update();
}

void SymbolIcon::paintEvent(QPaintEvent*) {
    const QPixmap pixmap = symbolPixmap(symbol_, size_, paletteOf(this).*role_, devicePixelRatioF());
    if (pixmap.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), pixmap);
}

// Looks only at whether the window is visible, so it is also true before the window is first
// shown.
bool isWindowClosing(const QWidget* view) {
    return !view->window()->isVisible();
}

// Being a child of the view, it is deleted with it and needs no other owner.
HeldWhileHidden::HeldWhileHidden(QWidget* view, std::function<void()> refresh)
    : QObject(view), refresh_(std::move(refresh)) {
    view->installEventFilter(this);
}

// Requests made while holding only set a flag, so three of them lead to a single refresh when the
// view shows.
void HeldWhileHidden::request() {
    if (isHolding_) {
        isDue_ = true;
        return;
    }
    refresh_();
}

bool HeldWhileHidden::eventFilter(QObject* watched, QEvent* event) {
    // A hidden widget is told only when it was visible.
    if (event->type() == QEvent::Hide) {
        isHolding_ = true;
    } else if (event->type() == QEvent::Show) {
        isHolding_ = false;
        // The flag is cleared before the refresh runs, so a request that refresh causes is not
        // wiped out afterwards.
        if (std::exchange(isDue_, false))
            refresh_();
    }
    return QObject::eventFilter(watched, event);
}

CoalescedRefresh::CoalescedRefresh(QObject* context, std::function<void()> refresh)
    : context_(context), refresh_(std::move(refresh)) {
    // Only a widget can be hidden, so for any other context held_ is not created here and schedule
    // goes straight to the timer.
    if (auto* view = qobject_cast<QWidget*>(context))
        held_ = new HeldWhileHidden(view, [this] { scheduleNow(); });
}

CoalescedRefresh::~CoalescedRefresh() {
    // The screen's children outlive its members.
    delete held_;
}

void CoalescedRefresh::schedule() {
    if (held_)
        held_->request();
    else
        scheduleNow();
}

void CoalescedRefresh::scheduleNow() {
    if (isPending_)
        return;
    isPending_ = true;
    // A zero timer fires after the events already under way, and with context_ as receiver it is
    // dropped if that object is destroyed first.
    QTimer::singleShot(0, context_, [this] {
        if (isPending_)
            refresh_();
    });
}

// The widget comes back without a parent, so the caller has to place or own it. Equal stretches
// above and below keep symbol and sentence in the middle of whatever height it gets.
QWidget* makeListEmptyState(const QString& symbol, const QString& text) {
    auto* empty = new QWidget;
    auto* stack = new QVBoxLayout(empty);
    stack->setSpacing(10);
    stack->addStretch(1);
    stack->addWidget(new SymbolIcon(symbol, 28, &Palette::text3), 0, Qt::AlignHCenter);
    auto* sentence = new PaletteLabel(text, designFont(13), &Palette::text2);
    sentence->setAlignment(Qt::AlignCenter);
    stack->addWidget(sentence);
    stack->addStretch(1);
    return empty;
}

} // namespace tarnwell
