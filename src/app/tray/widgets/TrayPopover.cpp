/*
 * Lays out the popover once and then keeps its widgets in step with PopoverModel. The build
 * functions make the pieces from top to bottom, and the show functions fill, colour and hide them
 * from one PopoverState. A change in the model queues a refresh, which does nothing when the state
 * and the colour scheme are those already shown. Clicks go to the model and come back as such a
 * change, so no widget alters its own content. Opening refreshes at once, then lays out, places
 * and shows the window, while hiding starts the clock that justClosed reads.
 */
#include "app/tray/widgets/TrayPopover.h"

#include "app/tray/TrayStatus.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/MemoryAmountLabel.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

#include <QCursor>
#include <QEasingCurve>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace tarnwell {

// A symbol as tall as text of `points`, drawn in a colour the popover hands it.
class PopoverSymbol : public QWidget {
public:
    // The box is 1.2 times the point size, rounded: 10 points give 12 pixels, 9 points give 11.
    // The colour stays invalid until setSymbol hands one over, so the owner calls that before the
    // symbol is seen.
    PopoverSymbol(const QString& symbol, qreal points, QWidget* parent = nullptr)
        : QWidget(parent), symbol_(symbol), size_(qRound(points * 1.2)) {
        setFixedSize(size_, size_);
    }
    void setSymbol(const QString& symbol, const QColor& color) {
        if (symbol == symbol_ && color == color_)
            return;
        symbol_ = symbol;
        color_ = color;
        update();
    }
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // The pixmap is asked for at the screen's pixel ratio and drawn into the logical rect,
        // which keeps it sharp on a scaled display. A null pixmap leaves the box blank but still
        // taking its space.
        const QPixmap pixmap = symbolPixmap(symbol_, size_, color_, devicePixelRatioF());
        if (pixmap.isNull())
            return;
        QPainter painter(this);
        painter.drawPixmap(rect(), pixmap);
    }

private:
    QString symbol_;
    int size_;
    QColor color_;
};

namespace {

// How long after closing a click on the tray icon counts as the click that closed the popover.
constexpr qint64 reopenGuardMs = 300;

QColor toneColor(const Palette& palette, PopoverTone tone) {
    switch (tone) {
    case PopoverTone::text2:
        return palette.text2;
    case PopoverTone::text3:
        return palette.text3;
    case PopoverTone::accent:
        return palette.accent;
    case PopoverTone::danger:
        return palette.danger;
    }
    // Reached only by a value outside the listed tones, which then reads as ordinary secondary
    // text.
    return palette.text2;
}

// Works on a copy of the label's palette, so its other roles stay as they are. The colour is set
// for the active, inactive and disabled groups alike. An equal colour returns early, which spares
// the label a palette change event on every refresh.
void setTextColor(QLabel* label, const QColor& color) {
    if (label->palette().color(QPalette::WindowText) == color)
        return;
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, color);
    label->setPalette(colours);
}

// Outside text goes in as plain text; an unchanged text is left as it is.
void setLabel(QLabel* label, const QString& text, const QColor& color) {
    if (label->text() != text)
        label->setText(text);
    setTextColor(label, color);
}

// Plain text is forced because QLabel otherwise guesses the format: a name such as <b>x</b> would
// lose its tags and turn bold. The label is made without a parent and belongs to the widget whose
// layout takes it.
QLabel* textLabel(const QFont& font) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The hairline between two pieces, in the separator colour of the scheme it is painted in.
class PopoverDivider : public QWidget {
public:
    PopoverDivider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).separator);
    }
};

// One loaded model: its names (a click swaps which stands as the title), the memory it holds, the
// Unload or Quit button and the outcome of the last action under them. Kept while the model is listed
// and updated in place.
class PopoverRowView : public QWidget {
public:
    // Builds the widgets empty; setRow has to follow before the row shows anything. The row keeps
    // its own copy of the ID, which its clicks send to the model.
    PopoverRowView(PopoverModel& model, const QString& modelID) : modelID_(modelID) {
        setObjectName(QStringLiteral("row:") + modelID);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 5, 12, 5);
        column->setSpacing(4);

        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        names_ = new PopoverPlainButton;
        names_->setObjectName(QStringLiteral("names"));
        auto* nameColumn = new QVBoxLayout(names_);
        nameColumn->setContentsMargins(0, 0, 0, 0);
        nameColumn->setSpacing(1);
        title_ = new ElidingText(QString(), designFont(12, QFont::Medium), QColor(), Qt::ElideMiddle);
        title_->setObjectName(QStringLiteral("title"));
        subtitle_ = new ElidingText(QString(), designFont(10), QColor(), Qt::ElideMiddle);
        subtitle_->setObjectName(QStringLiteral("subtitle"));
        nameColumn->addWidget(title_);
        nameColumn->addWidget(subtitle_);
        // Comes after both texts are in the layout, since only children that exist by now are made
        // transparent to the mouse.
        names_->adoptChildren();
        QObject::connect(names_, &QAbstractButton::clicked, &model, [&model, modelID] { model.toggleTitle(modelID); });
        line->addWidget(names_, 1);
        memory_ = new MemoryAmountLabel(std::nullopt, false, designFont(11));
        line->addWidget(memory_, 0, Qt::AlignVCenter);
        action_ = new PopoverActionButton(QString());
        action_->setObjectName(QStringLiteral("action"));
        // The kind is read at the click, so a click that spans a sample runs what the row offers then.
        QObject::connect(action_, &QAbstractButton::clicked, this, [this, &model] { model.perform(modelID_, kind_); });
        line->addWidget(action_, 0, Qt::AlignVCenter);
        column->addLayout(line);

        outcome_ = new QWidget;
        auto* outcomeLine = new QHBoxLayout(outcome_);
        outcomeLine->setContentsMargins(0, 0, 0, 0);
        outcomeLine->setSpacing(5);
        outcomeSymbol_ = new PopoverSymbol(QStringLiteral("info.circle"), 9);
        auto* symbolColumn = new QVBoxLayout;
        // The top margin of 1 and the stretch below hold the symbol beside the first line when the
        // message wraps over several.
        symbolColumn->setContentsMargins(0, 1, 0, 0);
        symbolColumn->addWidget(outcomeSymbol_);
        symbolColumn->addStretch(1);
        outcomeLine->addLayout(symbolColumn);
        outcomeText_ = textLabel(designFont(10));
        outcomeText_->setObjectName(QStringLiteral("outcome"));
        outcomeText_->setWordWrap(true);
        outcomeLine->addWidget(outcomeText_, 1, Qt::AlignTop);
        outcome_->hide();
        column->addWidget(outcome_);
    }

    // Runs for each listed row on every refresh that shows something new, so it must set both
    // sides of each choice: a button or outcome shown last time has to be hidden when the new row
    // has none. Hidden widgets keep their old text, which is replaced before they show again.
    void setRow(const PopoverRow& row, const Palette& palette) {
        names_->setToolTip(row.namesToolTip);
        title_->setColor(palette.text);
        title_->setText(row.title);
        subtitle_->setColor(palette.text3);
        subtitle_->setText(row.subtitle);
        memory_->setForeground(palette.text2);
        memory_->setBytes(row.row.residentBytes);
        memory_->setAnalyzing(row.isMeasuring);
        // Stored for the click handler, which passes it to the model together with the ID.
        kind_ = row.action;
        if (row.actionText)
            action_->setText(*row.actionText);
        action_->setVisible(row.actionText.has_value());
        // While the action runs the button stays in place but takes no clicks, so the same action
        // can't be started twice from here.
        action_->setEnabled(!row.isWorking);
        if (row.lastOutcome) {
            const ActionOutcome& outcome = *row.lastOutcome;
            outcomeSymbol_->setSymbol(PopoverModel::outcomeSymbol(outcome),
                                      outcome.isFailed() ? palette.danger : palette.text3);
            setLabel(outcomeText_, outcome.message, toneColor(palette, PopoverModel::outcomeTone(outcome)));
        }
        outcome_->setVisible(row.lastOutcome.has_value());
    }

private:
    QString modelID_;
    // Stays none until the first setRow.
    PrimaryModelAction kind_ = PrimaryModelAction::none;
    PopoverPlainButton* names_;
    ElidingText* title_;
    ElidingText* subtitle_;
    MemoryAmountLabel* memory_;
    PopoverActionButton* action_;
    QWidget* outcome_;
    PopoverSymbol* outcomeSymbol_;
    QLabel* outcomeText_;
};

} // namespace

// WA_Hover makes Qt repaint the button when the pointer enters or leaves; paintEvent relies on
// that to draw and remove the hover tint.
PopoverPlainButton::PopoverPlainButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Lets clicks and hovering on the labels inside reach the button itself. The search covers nested
// children but only those present now, so call it after the last one is added.
void PopoverPlainButton::adoptChildren() {
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The button has no text of its own to measure, so the layout inside it decides the size. Without
// a layout it asks for no room.
QSize PopoverPlainButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(0, 0);
}

QSize PopoverPlainButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

// An invalid colour means no fill, as paintEvent tests for it.
void PopoverPlainButton::setFill(const QColor& fill) {
    fill_ = fill;
    update();
}

void PopoverPlainButton::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    // On the popover's window; what the button draws lies over it.
    QColor drawn;
    if (fill_.isValid()) {
        painter.fillRect(rect(), fill_);
        drawn = laidOver(fill_, palette.window);
    }
    if (underMouse() || isDown()) {
        painter.fillRect(rect(), palette.tint);
        // drawn follows the colour that really ends up behind the focus ring. On a hovered banner
        // that is the tint over the accent wash over the window; with neither fill nor hover it
        // stays invalid and the ring gets only the window colour.
        drawn = laidOver(palette.tint, drawn.isValid() ? drawn : palette.window);
    }
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), 4, palette.window, drawn);
}

PopoverActionButton::PopoverActionButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(designFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Leaves 8 pixels on each side of the text and 3 above and below: a text 40 wide in a font 14 high
// gives 56 by 20. The size policy is fixed, so the button takes exactly this size.
QSize PopoverActionButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 6};
}

void PopoverActionButton::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled while its action runs, drawn faded.
    painter.setOpacity(isEnabled() ? 1.0 : 0.6);
    QColor border = palette.controlBorder;
    // Halves whatever opacity the palette colour has, so an opaque border is drawn at 0.5 and one
    // at 0.4 becomes 0.2.
    border.setAlphaF(border.alphaF() * 0.5f);
    // A pen 0.5 wide reaches 0.25 to either side of its path. The inset of 0.25 therefore puts the
    // border's outer edge on the widget's edge instead of having it clipped.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(box, 7, 7);
    const QColor fill = isDown() ? palette.tint : palette.sunken;
    painter.fillPath(shape, fill);
    painter.setPen(QPen(border, 0.5));
    painter.drawPath(shape);
    painter.setPen(palette.text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), 7, palette.window, fill);
}

// The ignored horizontal policy keeps a long text from widening the popover: the widget takes the
// width the layout has left, and painting shortens the text to fit.
ElidingText::ElidingText(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode,
                         QWidget* parent)
    : QWidget(parent), text_(text), color_(color), mode_(mode) {
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setToolTip(QString());
}

void ElidingText::setText(const QString& text) {
    if (text == text_)
        return;
    // The old text fades out as the new one fades in; with reduced motion, or off screen, it is swapped.
    if (isVisible() && !reducesMotion(this)) {
        // Saved before text_ is overwritten below, as the fade needs both texts.
        previous_ = text_;
        if (!fade_) {
            fade_ = new QVariantAnimation(this);
            fade_->setStartValue(0.0);
            fade_->setEndValue(1.0);
            fade_->setDuration(crossFadeMilliseconds);
            fade_->setEasingCurve(QEasingCurve::InOutQuad);
            connect(fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        }
        // Starting a running animation does nothing, so it is stopped first. A change in the
        // middle of a fade therefore begins again at 0, from the text just replaced, and the one
        // before that is dropped.
        fade_->stop();
        fade_->start();
    } else if (fade_) {
        // Ends a fade left over from an earlier change; otherwise paintEvent would go on blending
        // in a text that is now two changes old.
        fade_->stop();
    }
    text_ = text;
    updateGeometry();
    update();
}

void ElidingText::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    update();
}

// The replaced text counts only while the fade runs. previous_ keeps its value afterwards, so
// readers go through here and not to the field.
std::optional<QString> ElidingText::fadingText() const {
    if (fade_ && fade_->state() == QAbstractAnimation::Running)
        return previous_;
    return std::nullopt;
}

QSize ElidingText::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

// A minimum width of 0 lets the layout squeeze the text as far as it must; the height always fits
// one line.
QSize ElidingText::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void ElidingText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    // Shortens at paint time to the current width, so a resize needs no stored result to be
    // brought up to date.
    const auto draw = [&](const QString& text, qreal opacity) {
        painter.setOpacity(opacity);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text, mode_, width()));
    };
    if (const std::optional<QString> previous = fadingText()) {
        // At a progress of 0.25 the old text is drawn at 0.75 opacity and the new one at 0.25.
        // Each is shortened on its own, as their lengths differ.
        const qreal progress = fade_->currentValue().toReal();
        draw(*previous, 1.0 - progress);
        draw(text_, progress);
        return;
    }
    draw(text_, 1.0);
}

// As a Qt::Popup the window is closed by a click outside it. It isn't deleted on close, so the
// same widgets serve each opening.
TrayPopover::TrayPopover(PopoverModel& model, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), model_(model) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Tarnwell"));
    setFixedWidth(popoverWidth);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(1, 1, 1, 1);
    frame->setSpacing(0);
    // Ties the window to the size its layout asks for, so a piece that is hidden or a row that
    // goes makes it shorter by itself. The width stays the same: the content is 2 narrower than
    // the popover and the margins add 1 on each side for the frame line.
    frame->setSizeConstraint(QLayout::SetFixedSize);
    auto* content = new QWidget;
    content->setFixedWidth(popoverWidth - 2);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    frame->addWidget(content);

    // The order of these calls is the order on screen. All of them must run before refresh(),
    // which uses the widgets and lists they make.
    buildSummary();
    buildUpdateBanner();
    buildRows();
    buildPauseToggle();
    buildCommands();
    connect(&model_, &PopoverModel::changed, this, &TrayPopover::scheduleRefresh);
    connect(&model_, &PopoverModel::choiceMade, this, &QWidget::hide);
    refresh();
}

// Stores the anchor and the cursor first, because place() reads both, also for later changes of
// height when the pointer has moved on. The content is brought up to date directly instead of
// through the queue, so the window never opens with old rows.
void TrayPopover::popUp(const QRect& trayIcon) {
    anchor_ = trayIcon;
    cursorAtOpen_ = QCursor::pos();
    refreshNow();
    // Placed at the size the content really takes, not the size before it was laid out.
    layout()->activate();
    place();
    show();
    raise();
    activateWindow();
}

// False until the popover has been hidden once, since the timer isn't valid before that. After a
// close it is true at 120 ms and false from 300 ms on.
bool TrayPopover::justClosed() const {
    return closedAt_.isValid() && closedAt_.elapsed() < reopenGuardMs;
}

QWidget* TrayPopover::row(const QString& modelID) const {
    return rowList_->widget(modelID);
}

// An empty anchor means the icon's place isn't known, and the cursor at opening stands in for it.
// A point on no screen falls back to the primary screen; with no screen at all the window stays
// where it is. The available geometry leaves out the space panels reserve.
void TrayPopover::place() {
    const QPoint probe = anchor_.isEmpty() ? cursorAtOpen_ : anchor_.center();
    QScreen* screen = QGuiApplication::screenAt(probe);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    move(PopoverPlacement::topLeft(anchor_, cursorAtOpen_, size(), screen->availableGeometry()));
}

void TrayPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.handleAppear();
}

// Runs for every way of closing, be it a click outside, a choice made or a call to hide(), so
// justClosed needs no help from the callers.
void TrayPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    closedAt_.start();
}

// A hidden popover isn't moved here, because popUp places it before showing it.
void TrayPopover::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A row that came or went changes the height: hang it again from the same anchor (a popover over a
    // bottom panel grows upwards). The same size never moves it.
    if (isVisible() && event->size() != event->oldSize())
        place();
}

// The queued refresh compares light with dark, so a palette change within the same scheme doesn't
// colour the labels again.
void TrayPopover::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The labels hold their colours, so a new scheme colours them again.
    if (event->type() == QEvent::PaletteChange)
        scheduleRefresh();
}

void TrayPopover::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.window);
    painter.setPen(palette.separator);
    // QPainter draws an outline one pixel beyond the rectangle's width and height, so both are cut
    // by 1 to keep the right and bottom lines inside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Gathers changes: however many arrive before the event loop runs again, one refresh shows the
// last state.
void TrayPopover::scheduleRefresh() {
    if (refreshPending_)
        return;
    refreshPending_ = true;
    // Never inside the click that caused the change: the click's handler finishes first.
    QTimer::singleShot(0, this, [this] {
        // The flag may have been cleared by a direct refresh since the timer was set. If a new
        // change has set it again, this earlier timer does the work and the later one finds
        // nothing to do.
        if (refreshPending_)
            refresh();
    });
}

void TrayPopover::refreshNow() {
    refresh();
}

void TrayPopover::refresh() {
    // Cleared before the work, so a change reported while the widgets are being updated queues
    // another refresh instead of being lost.
    refreshPending_ = false;
    const PopoverState state = model_.state();
    const bool dark = colorSchemeOf(this) == ColorScheme::dark;
    // A change that shows nothing new touches nothing.
    if (shown_ && *shown_ == state && shownDark_ == dark)
        return;
    showSummary(state);
    showUpdateBanner(state);
    showRows(state);
    showPauseToggle(state);
    showCommands(state);
    // A row built now (a model that came back) would otherwise come last in Tab order.
    followLayoutInTabOrder(this);
    // Recorded only after all pieces are shown, and together with the scheme, since the next call
    // compares both. Until the first time shown_ is empty, which makes the constructor's refresh
    // fill everything.
    shown_ = state;
    shownDark_ = dark;
}

// Returns the divider so that the caller can hide it with its piece; a hidden piece would
// otherwise leave its line behind.
QWidget* TrayPopover::addPiece(QWidget* piece) {
    auto* divider = new PopoverDivider;
    column_->addWidget(piece);
    column_->addWidget(divider);
    return divider;
}

// Makes two forms of the same line, an amount with text beside it and a text alone. showSummary
// shows one of them at a time.
void TrayPopover::buildSummary() {
    summary_ = new QWidget;
    auto* column = new QVBoxLayout(summary_);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(1);
    summaryCaption_ = textLabel(designFont(11));
    summaryCaption_->setText(QStringLiteral("Memory held by models"));
    column->addWidget(summaryCaption_);
    loadedLine_ = new QWidget;
    auto* line = new QHBoxLayout(loadedLine_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    memoryHeld_ = new MemoryAmountLabel(std::nullopt, false, designFont(18, QFont::DemiBold));
    line->addWidget(memoryHeld_, 0, Qt::AlignBottom);
    loadedBeside_ = textLabel(designFont(12));
    line->addWidget(loadedBeside_, 0, Qt::AlignBottom);
    line->addStretch(1);
    column->addWidget(loadedLine_);
    loadedAlone_ = textLabel(designFont(13, QFont::Medium));
    loadedAlone_->setContentsMargins(0, 2, 0, 0);
    column->addWidget(loadedAlone_);
    summaryDivider_ = addPiece(summary_);
}

void TrayPopover::showSummary(const PopoverState& state) {
    const Palette& palette = paletteOf(this);
    summary_->setVisible(state.showsMemorySummary);
    summaryDivider_->setVisible(state.showsMemorySummary);
    setTextColor(summaryCaption_, palette.text3);
    // With 2 models loaded the amount stands with the text beside it; with 0 there is no amount to
    // give and the text stands alone. Only the visible form is filled.
    const bool anyLoaded = state.loadedCount >= 1;
    loadedLine_->setVisible(anyLoaded);
    loadedAlone_->setVisible(!anyLoaded);
    if (anyLoaded) {
        memoryHeld_->setForeground(palette.text);
        memoryHeld_->setBytes(state.memoryHeld);
        // Without an amount the label shows that measuring goes on.
        memoryHeld_->setAnalyzing(!state.memoryHeld);
        setLabel(loadedBeside_, state.loadedText, palette.text2);
    } else {
        setLabel(loadedAlone_, state.loadedText, palette.text2);
    }
}

// The symbol, texts and fill stay empty until showUpdateBanner has a banner to show. The whole
// strip is one button, so a click anywhere on it reaches the model.
void TrayPopover::buildUpdateBanner() {
    banner_ = new PopoverPlainButton;
    banner_->setObjectName(QStringLiteral("update"));
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(9);
    bannerSymbol_ = new PopoverSymbol(QString(), 15);
    row->addWidget(bannerSymbol_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    bannerTitle_ = textLabel(designFont(12, QFont::DemiBold));
    texts->addWidget(bannerTitle_);
    bannerSubtitle_ = new ElidingText(QString(), designFont(11), QColor(), Qt::ElideRight);
    texts->addWidget(bannerSubtitle_);
    row->addLayout(texts, 1);
    bannerChevron_ = new PopoverSymbol(QStringLiteral("chevron.right"), 10);
    row->addWidget(bannerChevron_, 0, Qt::AlignVCenter);
    banner_->adoptChildren();
    connect(banner_, &QAbstractButton::clicked, &model_, &PopoverModel::handleUpdate);
    bannerDivider_ = addPiece(banner_);
}

void TrayPopover::showUpdateBanner(const PopoverState& state) {
    banner_->setVisible(state.updateBanner.has_value());
    bannerDivider_->setVisible(state.updateBanner.has_value());
    // Returns before the banner is read, as there is none; the hidden widgets keep their last
    // content.
    if (!state.updateBanner)
        return;
    const Palette& palette = paletteOf(this);
    const PopoverUpdateBanner& banner = *state.updateBanner;
    QColor wash = palette.accent;
    wash.setAlphaF(0.10f);
    banner_->setFill(wash);
    banner_->setToolTip(banner.toolTip);
    // The visible texts belong to child widgets and not to the button, so a screen reader needs
    // the name set here.
    banner_->setAccessibleName(banner.accessibleName);
    bannerSymbol_->setSymbol(banner.symbol, palette.accent);
    setLabel(bannerTitle_, banner.title, palette.accent);
    bannerSubtitle_->setColor(palette.text2);
    bannerSubtitle_->setText(banner.subtitle);
    bannerChevron_->setSymbol(QStringLiteral("chevron.right"), palette.text3);
}

void TrayPopover::buildRows() {
    rows_ = new QWidget;
    auto* column = new QVBoxLayout(rows_);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    more_ = textLabel(designFont(11));
    more_->setContentsMargins(12, 4, 12, 4);
    column->addWidget(more_);
    rowList_.emplace(column);
    rowsDivider_ = addPiece(rows_);
}

void TrayPopover::showRows(const PopoverState& state) {
    const Palette& palette = paletteOf(this);
    rows_->setVisible(state.showsLoadedModels);
    rowsDivider_->setVisible(state.showsLoadedModels);
    QStringList ids;
    for (const PopoverRow& row : state.rows)
        ids.append(row.row.id);
    // The keys go in first, so that each listed model has its widget before the loop below looks
    // it up. A new row is made from its ID alone and gets its content in that loop, the same way
    // as a row that was kept.
    rowList_->setKeys(ids, [this](const QString& id) -> QWidget* { return new PopoverRowView(model_, id); });
    for (const PopoverRow& row : state.rows)
        static_cast<PopoverRowView*>(rowList_->widget(row.row.id))->setRow(row, palette);
    if (state.moreText)
        setLabel(more_, *state.moreText, palette.text3);
    more_->setVisible(state.moreText.has_value());
}

void TrayPopover::buildPauseToggle() {
    pause_ = new PopoverPlainButton;
    pause_->setObjectName(QStringLiteral("pause"));
    auto* row = new QHBoxLayout(pause_);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    pauseSymbol_ = new PopoverSymbol(QString(), 10);
    row->addWidget(pauseSymbol_, 0, Qt::AlignVCenter);
    pauseText_ = textLabel(designFont(12, QFont::Medium));
    row->addWidget(pauseText_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    pause_->adoptChildren();
    connect(pause_, &QAbstractButton::clicked, &model_, &PopoverModel::togglePause);
    pauseDivider_ = addPiece(pause_);
}

void TrayPopover::showPauseToggle(const PopoverState& state) {
    pause_->setVisible(state.showsPauseToggle);
    pauseDivider_->setVisible(state.showsPauseToggle);
    // One colour serves both symbol and text, so they can't drift apart when the tone changes.
    const QColor colour = toneColor(paletteOf(this), state.pauseTone);
    pauseSymbol_->setSymbol(state.pauseSymbol, colour);
    setLabel(pauseText_, state.pauseText, colour);
    pause_->setAccessibleName(state.pauseText);
}

// The last piece is added without addPiece, so no line is drawn along the bottom edge.
void TrayPopover::buildCommands() {
    auto* piece = new QWidget;
    auto* column = new QVBoxLayout(piece);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    commandList_.emplace(column);
    column_->addWidget(piece);
}

// Commands are keyed by their enum value written as text: a value of 3 becomes "3" and is turned
// back with toInt when its button is made. The text is set at that point, and the loop at the end
// only colours it.
void TrayPopover::showCommands(const PopoverState& state) {
    QStringList keys;
    for (const PopoverCommandItem& item : state.commands)
        keys.append(QString::number(static_cast<int>(item.command)));
    commandList_->setKeys(keys, [this, &state](const QString& key) -> QWidget* {
        const PopoverCommand command = static_cast<PopoverCommand>(key.toInt());
        auto* button = new PopoverPlainButton;
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(12, 6, 12, 6);
        QLabel* text = textLabel(designFont(12, QFont::Medium));
        for (const PopoverCommandItem& item : state.commands) {
            if (item.command == command) {
                text->setText(item.text);
                button->setObjectName(QStringLiteral("command:") + item.text);
                button->setAccessibleName(item.text);
            }
        }
        row->addWidget(text);
        row->addStretch(1);
        button->adoptChildren();
        // Captures the command by value, because the state belongs to the refresh under way and is
        // gone by the time of a click.
        connect(button, &QAbstractButton::clicked, &model_, [this, command] { model_.run(command); });
        return button;
    });
    const QColor colour = paletteOf(this).text2;
    // Finds the right label without a name because each command button holds just one.
    for (const QString& key : keys)
        setTextColor(commandList_->widget(key)->findChild<QLabel*>(), colour);
}

} // namespace tarnwell
