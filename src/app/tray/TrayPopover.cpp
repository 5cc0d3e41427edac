#include "app/tray/TrayPopover.h"

#include "app/tray/PopoverModel.h"
#include "app/tray/TrayStatus.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/MemoryAmountLabel.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwell {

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
    return palette.text2;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, color);
    label->setPalette(colours);
    return label;
}

// A symbol as tall as text of `points`, in `color`.
QLabel* symbolLabel(QWidget* owner, const QString& symbol, qreal points, const QColor& color) {
    auto* label = new QLabel;
    const int size = qRound(points * 1.2);
    label->setPixmap(symbolPixmap(symbol, size, color, owner->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

PopoverPlainButton::PopoverPlainButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PopoverPlainButton::adoptChildren() {
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PopoverPlainButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(0, 0);
}

QSize PopoverPlainButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

void PopoverPlainButton::setFill(const QColor& fill) {
    fill_ = fill;
    update();
}

void PopoverPlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (fill_.isValid())
        painter.fillRect(rect(), fill_);
    if (underMouse() || isDown())
        painter.fillRect(rect(), paletteOf(this).tint);
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), 4);
}

PopoverActionButton::PopoverActionButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(designFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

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
    border.setAlphaF(border.alphaF() * 0.5f);
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(box, 7, 7);
    painter.fillPath(shape, isDown() ? palette.tint : palette.sunken);
    painter.setPen(QPen(border, 0.5));
    painter.drawPath(shape);
    painter.setPen(palette.text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), 7);
}

ElidingText::ElidingText(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode,
                         QWidget* parent)
    : QWidget(parent), text_(text), color_(color), mode_(mode) {
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setToolTip(QString());
}

QSize ElidingText::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize ElidingText::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void ElidingText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    const QString shown = fontMetrics().elidedText(text_, mode_, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

TrayPopover::TrayPopover(PopoverModel& model, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), model_(model) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Tarnwell"));
    setFixedWidth(popoverWidth);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(1, 1, 1, 1);
    layout_->setSpacing(0);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    connect(&model_, &PopoverModel::changed, this, &TrayPopover::scheduleRebuild);
    rebuild();
}

void TrayPopover::popUp(const QRect& trayIcon) {
    anchor_ = trayIcon;
    cursorAtOpen_ = QCursor::pos();
    rebuildNow();
    place();
    show();
    raise();
    activateWindow();
}

bool TrayPopover::justClosed() const {
    return closedAt_.isValid() && closedAt_.elapsed() < reopenGuardMs;
}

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

void TrayPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    closedAt_.start();
}

void TrayPopover::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The pieces keep their colours, so a new scheme builds them again.
    if (event->type() == QEvent::PaletteChange)
        scheduleRebuild();
}

void TrayPopover::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.window);
    painter.setPen(palette.separator);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TrayPopover::scheduleRebuild() {
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    // Never inside the click that caused the change: the clicked button goes with the old pieces.
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_)
            rebuild();
    });
}

void TrayPopover::rebuildNow() {
    rebuild();
}

void TrayPopover::rebuild() {
    rebuildPending_ = false;
    // Rebuilds run from the event loop or from outside the popover, never inside a handler of the old
    // pieces, so they can go at once.
    delete content_;
    content_ = new QWidget;
    content_->setFixedWidth(popoverWidth - 2);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const PopoverState state = model_.state();
    QList<QWidget*> pieces;
    if (state.showsMemorySummary)
        pieces << buildSummary(state);
    if (state.updateBanner)
        pieces << buildUpdateBanner(state);
    if (state.showsLoadedModels)
        pieces << buildRows(state);
    if (state.showsPauseToggle)
        pieces << buildPauseToggle(state);
    for (QWidget* piece : pieces) {
        column->addWidget(piece);
        column->addWidget(divider());
    }
    column->addWidget(buildCommands(state));
    layout_->addWidget(content_);
    layout_->activate();
    adjustSize();
    if (isVisible())
        place();
}

QWidget* TrayPopover::divider() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, paletteOf(this).separator);
    line->setPalette(colours);
    return line;
}

QWidget* TrayPopover::buildSummary(const PopoverState& state) {
    const Palette& palette = paletteOf(this);
    auto* piece = new QWidget;
    auto* column = new QVBoxLayout(piece);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(1);
    column->addWidget(textLabel(QStringLiteral("Memory held by models"), designFont(11), palette.text3));
    if (state.loadedCount >= 1) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new MemoryAmountLabel(state.memoryHeld, !state.memoryHeld,
                                              designFont(18, QFont::DemiBold), palette.text),
                        0, Qt::AlignBottom);
        line->addWidget(textLabel(state.loadedText, designFont(12), palette.text2), 0, Qt::AlignBottom);
        line->addStretch(1);
        column->addLayout(line);
    } else {
        column->addSpacing(2);
        column->addWidget(textLabel(state.loadedText, designFont(13, QFont::Medium), palette.text2));
    }
    return piece;
}

QWidget* TrayPopover::buildUpdateBanner(const PopoverState& state) {
    const Palette& palette = paletteOf(this);
    const PopoverUpdateBanner& banner = *state.updateBanner;
    auto* button = new PopoverPlainButton;
    QColor wash = palette.accent;
    wash.setAlphaF(0.10f);
    button->setFill(wash);
    button->setToolTip(banner.toolTip);
    button->setAccessibleName(banner.accessibleName);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(9);
    row->addWidget(symbolLabel(this, banner.symbol, 15, palette.accent), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(textLabel(banner.title, designFont(12, QFont::DemiBold), palette.accent));
    texts->addWidget(new ElidingText(banner.subtitle, designFont(11), palette.text2, Qt::ElideRight));
    row->addLayout(texts, 1);
    row->addWidget(symbolLabel(this, QStringLiteral("chevron.right"), 10, palette.text3), 0, Qt::AlignVCenter);
    button->adoptChildren();
    connect(button, &QAbstractButton::clicked, &model_, &PopoverModel::handleUpdate);
    return button;
}

QWidget* TrayPopover::buildRows(const PopoverState& state) {
    const Palette& palette = paletteOf(this);
    auto* piece = new QWidget;
    auto* column = new QVBoxLayout(piece);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (const PopoverRow& row : state.rows)
        column->addWidget(buildRow(row));
    if (state.moreText) {
        QLabel* more = textLabel(*state.moreText, designFont(11), palette.text3);
        more->setContentsMargins(12, 4, 12, 4);
        column->addWidget(more);
    }
    return piece;
}

QWidget* TrayPopover::buildRow(const PopoverRow& row) {
    const Palette& palette = paletteOf(this);
    const QString modelID = row.row.id;
    auto* piece = new QWidget;
    piece->setObjectName(QStringLiteral("row:") + modelID);
    auto* column = new QVBoxLayout(piece);
    column->setContentsMargins(12, 5, 12, 5);
    column->setSpacing(4);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* names = new PopoverPlainButton;
    names->setObjectName(QStringLiteral("names"));
    names->setToolTip(row.namesToolTip);
    auto* nameColumn = new QVBoxLayout(names);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(1);
    nameColumn->addWidget(new ElidingText(row.title, designFont(12, QFont::Medium), palette.text, Qt::ElideMiddle));
    nameColumn->addWidget(new ElidingText(row.subtitle, designFont(10), palette.text3, Qt::ElideMiddle));
    names->adoptChildren();
    connect(names, &QAbstractButton::clicked, &model_, [this, modelID] { model_.toggleTitle(modelID); });
    line->addWidget(names, 1);
    line->addWidget(new MemoryAmountLabel(row.row.residentBytes, row.isMeasuring, designFont(11),
                                          palette.text2),
                    0, Qt::AlignVCenter);
    if (row.actionText) {
        auto* action = new PopoverActionButton(*row.actionText);
        action->setObjectName(QStringLiteral("action"));
        action->setEnabled(!row.isWorking);
        const PrimaryModelAction kind = row.action;
        connect(action, &QAbstractButton::clicked, &model_, [this, modelID, kind] { model_.perform(modelID, kind); });
        line->addWidget(action, 0, Qt::AlignVCenter);
    }
    column->addLayout(line);

    if (row.lastOutcome) {
        const ActionOutcome& outcome = *row.lastOutcome;
        auto* outcomeLine = new QHBoxLayout;
        outcomeLine->setSpacing(5);
        const QColor symbolColour = outcome.isFailed() ? palette.danger : palette.text3;
        QLabel* symbol = symbolLabel(this, PopoverModel::outcomeSymbol(outcome), 9, symbolColour);
        symbol->setContentsMargins(0, 1, 0, 0);
        outcomeLine->addWidget(symbol, 0, Qt::AlignTop);
        QLabel* message =
            textLabel(outcome.message, designFont(10), toneColor(palette, PopoverModel::outcomeTone(outcome)));
        message->setObjectName(QStringLiteral("outcome"));
        message->setWordWrap(true);
        outcomeLine->addWidget(message, 1, Qt::AlignTop);
        column->addLayout(outcomeLine);
    }
    return piece;
}

QWidget* TrayPopover::buildPauseToggle(const PopoverState& state) {
    const QColor colour = toneColor(paletteOf(this), state.pauseTone);
    auto* button = new PopoverPlainButton;
    button->setObjectName(QStringLiteral("pause"));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    row->addWidget(symbolLabel(this, state.pauseSymbol, 10, colour), 0, Qt::AlignVCenter);
    row->addWidget(textLabel(state.pauseText, designFont(12, QFont::Medium), colour), 0, Qt::AlignVCenter);
    row->addStretch(1);
    button->adoptChildren();
    button->setAccessibleName(state.pauseText);
    connect(button, &QAbstractButton::clicked, &model_, &PopoverModel::togglePause);
    return button;
}

QWidget* TrayPopover::buildCommands(const PopoverState& state) {
    const Palette& palette = paletteOf(this);
    auto* piece = new QWidget;
    auto* column = new QVBoxLayout(piece);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (const PopoverCommandItem& item : state.commands) {
        auto* button = new PopoverPlainButton;
        button->setObjectName(QStringLiteral("command:") + item.text);
        button->setAccessibleName(item.text);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(12, 6, 12, 6);
        row->addWidget(textLabel(item.text, designFont(12, QFont::Medium), palette.text2));
        row->addStretch(1);
        button->adoptChildren();
        const PopoverCommand command = item.command;
        connect(button, &QAbstractButton::clicked, &model_, [this, command] { model_.run(command); });
        column->addWidget(button);
    }
    return piece;
}

} // namespace tarnwell
