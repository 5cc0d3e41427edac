#include "screens/kit/widgets/InspectorPieces.h"

#include "ui/SharedTexts.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/KeyedWidgets.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SlimScrollBars.h"
#include "ui/widgets/SymbolImage.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QFontDatabase>
#include <QPainter>
#include <QResizeEvent>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBoundaryFinder>

#include <cmath>

namespace tarnwell {

InspectorPane::InspectorPane(const QString& emptyTitle, const QString& emptyDetail, QWidget* parent)
    : QWidget(parent), faces_(new QStackedLayout), emptyState_(new QWidget), scroll_(new QScrollArea) {
    setFixedWidth(paneWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(24, 24, 24, 24);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(new SymbolIcon(QStringLiteral("sidebar.right"), 26, &Palette::text3), 0, Qt::AlignHCenter);
    auto* title = new PaletteLabel(emptyTitle, designFont(13, QFont::DemiBold), &Palette::text2);
    title->setAlignment(Qt::AlignCenter);
    empty->addWidget(title);
    auto* detail = new PaletteLabel(emptyDetail, designFont(12), &Palette::text3, true);
    detail->setAlignment(Qt::AlignCenter);
    empty->addWidget(detail);
    empty->addStretch(1);

    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // The keyboard scrolls a long pane; the pane shows when it has it.
    markFocusOf(scroll_);
    drawScrollBarsInPalette(scroll_);

    // The leading hairline is painted by the pane; its content starts just after it.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(1, 0, 0, 0);
    frame->addLayout(faces_);
    faces_->addWidget(emptyState_);
    faces_->addWidget(scroll_);
}

bool InspectorPane::showsEmptyState() const {
    return faces_->currentWidget() == emptyState_;
}

QWidget* InspectorPane::shownView() const {
    return showsEmptyState() ? nullptr : scroll_->widget();
}

void InspectorPane::showEmptyState() {
    // The view stays for the next selection; a menu the user had open on it goes with it.
    if (!showsEmptyState())
        closeWindowsOver(scroll_->widget());
    faces_->setCurrentWidget(emptyState_);
}

void InspectorPane::showView(QWidget* view) {
    if (view != scroll_->widget()) {
        const int scrolled = scroll_->verticalScrollBar()->value();
        retireWidget(scroll_->takeWidget());
        scroll_->setWidget(view);
        scroll_->verticalScrollBar()->setValue(scrolled);
    }
    faces_->setCurrentWidget(scroll_);
}

void InspectorPane::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.window);
    painter.fillRect(QRect(0, 0, 1, height()), palette.separator);
}

QVBoxLayout* makeInspectorColumn(QWidget* view) {
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);
    return column;
}

namespace {

constexpr QChar zeroWidthSpace(0x200B);

// `text` with a zero-width space between the characters of every run between line-break opportunities
// that is wider than `width`, so wrapping at words can break it too; other runs are left whole.
QString breakOverlongRuns(const QString& text, int width, const QFontMetrics& metrics) {
    if (width <= 0 || metrics.horizontalAdvance(text) <= width)
        return text;
    QString shown;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = breaks.toNextBoundary();
        if (end < 0)
            end = text.size();
        const QString run = text.mid(start, end - start);
        if (metrics.horizontalAdvance(run.trimmed()) <= width) {
            shown += run;
        } else {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
            qsizetype from = 0;
            for (qsizetype to = characters.toNextBoundary(); to > 0; to = characters.toNextBoundary()) {
                if (from > 0)
                    shown += zeroWidthSpace;
                shown += run.mid(from, to - from);
                from = to;
            }
        }
        start = end;
    }
    return shown;
}

QString withoutBreaks(QString text) {
    return text.remove(zeroWidthSpace);
}

QFont inspectorTitleFont() {
    QFont font = designFont(16, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return font;
}

} // namespace

InspectorTitle::InspectorTitle(const QString& name, QWidget* parent)
    : PaletteLabel(name, inspectorTitleFont(), &Palette::text, true, parent), name_(name) {
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setToolTip(name);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void InspectorTitle::setName(const QString& name) {
    if (name == name_)
        return;
    name_ = name;
    setToolTip(name);
    showAt(width());
}

QSize InspectorTitle::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

int InspectorTitle::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int textWidth = width - margins.left() - margins.right();
    const QString shown = shownAt(textWidth);
    if (shown == text())
        return PaletteLabel::heightForWidth(width);
    // The label measures only the text it shows; the name as shown at this width may differ.
    return fontMetrics().boundingRect(QRect(0, 0, textWidth, QWIDGETSIZE_MAX), Qt::TextWordWrap, shown).height() +
           margins.top() + margins.bottom();
}

QString InspectorTitle::shownAt(int width) const {
    return breakOverlongRuns(name_, width, fontMetrics());
}

void InspectorTitle::showAt(int width) {
    const QMargins margins = contentsMargins();
    const QString shown = shownAt(width - margins.left() - margins.right());
    // Setting the same text again would clear the user's selection.
    if (shown != text()) {
        setText(shown);
        updateGeometry();
    }
}

void InspectorTitle::resizeEvent(QResizeEvent* event) {
    showAt(event->size().width());
    PaletteLabel::resizeEvent(event);
}

QString InspectorTitle::selectedName() const {
    return withoutBreaks(selectedText());
}

void InspectorTitle::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
        QGuiApplication::clipboard()->setText(selectedName());
        event->accept();
        return;
    }
    PaletteLabel::keyPressEvent(event);
}

void InspectorTitle::mouseReleaseEvent(QMouseEvent* event) {
    PaletteLabel::mouseReleaseEvent(event);
    // A selection made with the mouse goes to the primary selection, breaks and all: put the name's own
    // characters there instead.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && hasSelectedText() && text().contains(zeroWidthSpace))
        clipboard->setText(selectedName(), QClipboard::Selection);
}

void InspectorTitle::contextMenuEvent(QContextMenuEvent* event) {
    if (!text().contains(zeroWidthSpace))
        return PaletteLabel::contextMenuEvent(event);
    // The label's own menu would copy the breaks too. Popped up, not run in a loop of its own.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QStringLiteral("Copy"), this,
                                    [this] { QGuiApplication::clipboard()->setText(selectedName()); });
    copy->setEnabled(hasSelectedText());
    menu->addAction(QStringLiteral("Select All"), this, [this] { setSelection(0, int(text().size())); });
    menu->popup(event->globalPos());
}

InspectorTitle* makeInspectorTitle(const QString& name) {
    return new InspectorTitle(name);
}

QVBoxLayout* addInspectorStack(QVBoxLayout* parent, int spacing) {
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    parent->addLayout(stack);
    return stack;
}

QString memoryFigureSourceWord(MemoryFigureSource source) {
    return source == MemoryFigureSource::measured ? QStringLiteral("Measured") : QStringLiteral("Estimated");
}

QHBoxLayout* InspectorSectionHeader::beginRow(const QString& title) {
    title_ = new PaletteLabel(title, designFont(11, QFont::DemiBold), &Palette::text3);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return row;
}

InspectorSectionHeader::InspectorSectionHeader(const QString& title, MemoryFigureSource source, QWidget* parent)
    : QWidget(parent), source_(source) {
    const bool measured = source == MemoryFigureSource::measured;
    auto* badge = new CapsuleBadge(memoryFigureSourceWord(source), designFont(10, QFont::DemiBold),
                                   measured ? &Palette::text3 : &Palette::warn,
                                   measured ? &Palette::text3 : &Palette::warn, measured ? 0.12 : 0.15, 6, 1);
    beginRow(title)->addWidget(badge, 0, Qt::AlignVCenter);
}

InspectorSectionHeader::InspectorSectionHeader(const QString& title, std::optional<int> count, QWidget* parent)
    : QWidget(parent) {
    QHBoxLayout* row = beginRow(title);
    if (!count)
        return;
    count_ = new PaletteLabel(QString::number(*count), designFont(11, QFont::DemiBold), &Palette::text3);
    row->addWidget(count_, 0, Qt::AlignVCenter);
}

QString InspectorSectionHeader::title() const {
    return title_->text();
}

std::optional<QString> InspectorSectionHeader::countText() const {
    if (!count_)
        return std::nullopt;
    return count_->text();
}

InspectorValueRow::InspectorValueRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(new PaletteLabel(label, designFont(12), &Palette::text2)),
      value_(new PaletteLabel(value, designFont(12), &Palette::text)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(value_, 0, Qt::AlignVCenter);
}

QString InspectorValueRow::label() const {
    return label_->text();
}

QString InspectorValueRow::value() const {
    return value_->text();
}

void InspectorValueRow::setValue(const QString& value) {
    if (value != value_->text())
        value_->setText(value);
}

InspectorCard::InspectorCard(bool alignTop, QWidget* parent)
    : RoundedSurface(9, &Palette::sunken, parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(12, 10, 12, 10);
    row_->setSpacing(8);
    row_->setAlignment(alignTop ? (Qt::AlignLeft | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignVCenter));
}

InspectorNoteCard::InspectorNoteCard(const QString& symbol, const QString& text, QWidget* parent)
    : InspectorCard(true, parent), icon_(new SymbolIcon(symbol, 11, &Palette::text3)),
      text_(new PaletteLabel(text, designFont(12), &Palette::text2, true)) {
    // The symbol sits a point below the first line's top, level with its letters.
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 1, 0, 0);
    iconColumn->addWidget(icon_);
    iconColumn->addStretch(1);
    row()->addLayout(iconColumn);
    row()->addWidget(text_, 1);
}

QString InspectorNoteCard::symbol() const {
    return icon_->symbol();
}

QString InspectorNoteCard::text() const {
    return text_->text();
}

void InspectorNoteCard::setContent(const QString& symbol, const QString& text) {
    icon_->setSymbol(symbol, &Palette::text3);
    if (text != text_->text())
        text_->setText(text);
}

InspectorPathText::InspectorPathText(const QString& path, bool selectable, QWidget* parent)
    : PaletteLabel(path, QFontDatabase::systemFont(QFontDatabase::FixedFont), &Palette::text3, true, parent),
      path_(path) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    setFont(font);
    setToolTip(path);
    setAccessibleName(path);
    // Lines break after the slashes; the width is the pane's, whatever the path's length.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (selectable)
        setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void InspectorPathText::setPath(const QString& path) {
    if (path == path_)
        return;
    path_ = path;
    setToolTip(path);
    setAccessibleName(path);
    setText(path);
    fitToWidth(width());
}

void InspectorPathText::resizeEvent(QResizeEvent* event) {
    fitToWidth(event->size().width());
    PaletteLabel::resizeEvent(event);
}

void InspectorPathText::fitToWidth(int width) {
    if (width <= 0)
        return;
    const QFontMetrics metrics = fontMetrics();
    const int twoLines = 2 * metrics.lineSpacing();
    const auto fits = [&](const QString& text) {
        const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 100 * twoLines), Qt::TextWordWrap, text);
        return bounds.height() <= twoLines && bounds.width() <= width;
    };
    // The whole path when it fits on two lines; else it is cut in the middle, a character at a time,
    // until it does, since where the lines break depends on what is left.
    QString shown = path_;
    for (int budget = 2 * width; !fits(shown) && budget > 0; budget -= metrics.averageCharWidth())
        shown = metrics.elidedText(path_, Qt::ElideMiddle, budget);
    setText(shown);
}

InspectorActionButton::InspectorActionButton(const QString& symbol, const QString& title, bool isPrimary,
                                             QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), isPrimary_(isPrimary) {
    setText(title);
    setFont(designFont(13, isPrimary ? QFont::DemiBold : QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
}

void InspectorActionButton::setLook(const QString& symbol, const QString& title, bool isPrimary) {
    if (symbol == symbol_ && title == text() && isPrimary == isPrimary_)
        return;
    symbol_ = symbol;
    isPrimary_ = isPrimary;
    setText(title);
    setFont(designFont(13, isPrimary ? QFont::DemiBold : QFont::Medium));
    setAccessibleName(title);
    update();
}

QSize InspectorActionButton::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 11 + 6 + 24, fontMetrics().height() + 16};
}

QSize InspectorActionButton::minimumSizeHint() const {
    return {60, sizeHint().height()};
}

void InspectorActionButton::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.6);
    const QRectF surface = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(surface, 7, 7);
    QColor face = isPrimary_ ? palette.accent : palette.sunken;
    painter.fillPath(path, face);
    if (!isPrimary_) {
        painter.setPen(QPen(faded(palette.controlBorder, 0.5), 0.5));
        painter.drawPath(path);
    }
    if (isDown()) {
        const QColor pressed(0, 0, 0, 24);
        painter.fillPath(path, pressed);
        face = laidOver(pressed, face);
    }
    const QColor labelColor = isPrimary_ ? QColor(Qt::white) : palette.text;
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int symbolSize = 11;
    const int labelWidth = symbolSize + 6 + textWidth;
    const int left = (width() - labelWidth) / 2;
    const QPixmap icon = symbolPixmap(symbol_, symbolSize, labelColor, devicePixelRatioF());
    if (!icon.isNull())
        painter.drawPixmap(QRect(left, (height() - symbolSize) / 2, symbolSize, symbolSize), icon);
    painter.setPen(labelColor);
    painter.drawText(QRect(left + symbolSize + 6, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), 7, palette.window, face);
}

} // namespace tarnwell
