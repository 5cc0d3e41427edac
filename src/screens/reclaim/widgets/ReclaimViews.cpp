/*
 * Holds the widgets the Reclaim screen is made of: clamped text, badges, buttons, candidate rows,
 * the list that builds those rows on demand, group sections, hero, cards and footer. Data comes
 * down through set functions that update widgets in place, from setGroup to setCandidates to
 * setCandidate, and input goes up through a toggle callback or Qt signals; no widget here changes
 * the selection itself. ReclaimCandidateList places its rows by running sums of their heights in
 * tops_, and updateShownRows builds those near the view. So a change of candidates, size,
 * visibility or scroll position has to end in updateShownRows.
 */
#include "screens/reclaim/widgets/ReclaimViews.h"

#include "ui/SharedTexts.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwell {

namespace {

// Children of a clickable row leave the clicks and the hover to it.
void passMouseThrough(QWidget* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The row's check mark, drawn: an accent disc with a white tick when selected, a text3 ring otherwise.
class CheckMark : public QWidget {
public:
    explicit CheckMark(bool checked, QWidget* parent) : QWidget(parent), checked_(checked) {
        setFixedSize(16, 16);
        passMouseThrough(this);
    }
    void setChecked(bool checked) {
        checked_ = checked;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = paletteOf(this);
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (!checked_) {
            painter.setPen(QPen(palette.text3, 1.3));
            painter.setBrush(Qt::NoBrush);
            // A pen is centred on its path, so the 1.3 wide ring is drawn 0.65 further in. Its
            // outer edge then meets the edge of the filled disc, and ticking a row does not change
            // the size of the mark.
            painter.drawEllipse(circle.adjusted(0.65, 0.65, -0.65, -0.65));
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.accent);
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = circle.center();
        // The offsets are from the centre of the box, (8, 8): the tick runs from (4.7, 8.2)
        // through (7.1, 10.6) to (11.4, 5.6).
        painter.drawPolyline(QPolygonF({c + QPointF(-3.3, 0.2), c + QPointF(-0.9, 2.6), c + QPointF(3.4, -2.4)}));
    }

private:
    bool checked_;
};

// Returns a layout that belongs to nobody yet; the caller adds it to the layout of `parent`. With
// AlignTop the icon is held at the top by a stretch and moved down by topPadding, to sit level
// with the first line of a taller text. With other alignments it is centred and topPadding plays
// no part.
QHBoxLayout* symbolLine(QWidget* parent, const QString& symbol, int symbolSize, PaletteRole symbolRole,
                        QWidget* text, Qt::Alignment alignment, int topPadding = 0) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* icon = new SymbolIcon(symbol, symbolSize, symbolRole, parent);
    if (alignment & Qt::AlignTop) {
        auto* holder = new QVBoxLayout;
        holder->setContentsMargins(0, topPadding, 0, 0);
        holder->addWidget(icon);
        holder->addStretch(1);
        line->addLayout(holder);
    } else {
        line->addWidget(icon, 0, Qt::AlignVCenter);
    }
    line->addWidget(text, 1, alignment);
    return line;
}

} // namespace

ReclaimSurface::ReclaimSurface(qreal radius, PaletteRole fill, qreal opacity, bool outlined, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(fill), opacity_(opacity), outlined_(outlined) {}

void ReclaimSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = paletteOf(this);
    QPainterPath path;
    // The inset is half the 0.5 wide border, so the whole stroke falls inside the widget and is
    // not clipped at its edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), radius_, radius_);
    painter.fillPath(path, faded(palette.*fill_, opacity_));
    if (outlined_) {
        painter.setPen(QPen(faded(palette.controlBorder, 0.5), 0.5));
        painter.drawPath(path);
    }
}

// A negative maxLines counts as 0. With 0 lines or an empty text the widget hides itself, and
// since that is an explicit hide, showing the parent does not bring it back; setText does.
ClampedText::ClampedText(const QString& text, const QFont& font, PaletteRole role, int maxLines,
                         Qt::TextElideMode elide, bool wrapAnywhere, QWidget* parent)
    : QWidget(parent), text_(text), role_(role), maxLines_(std::max(0, maxLines)), elide_(elide),
      wrapAnywhere_(wrapAnywhere) {
    setFont(font);
    // Text that wraps is as tall as its lines at the width it gets: a fixed height would be the height at
    // the widest width it might get, and its later lines would be cut off in a narrower column.
    const bool wraps = maxLines_ > 1;
    QSizePolicy policy(QSizePolicy::Preferred, wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    setAccessibleName(text);
    if (text_.isEmpty() || maxLines_ == 0)
        hide();
}

namespace {

// Cuts the text into the pieces QTextLayout puts on each line. The pieces keep their trailing
// spaces, so joining them gives the text back, which shownLines relies on. A width of 0 or less is
// taken as 1.
QStringList wrappedLines(const QString& text, const QFont& font, int width, bool wrapAnywhere) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(wrapAnywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

} // namespace

// Gives the lines to show at this width, at most maxLines_, shortened with an ellipsis if the text
// needs more. Both heightForWidth and paintEvent ask it, so the height requested and the lines
// painted agree.
QStringList ClampedText::shownLines(int width) const {
    if (text_.isEmpty() || maxLines_ == 0)
        return {};
    const QFontMetrics metrics(font());
    QStringList lines = wrappedLines(text_, font(), width, wrapAnywhere_);
    if (lines.size() <= maxLines_)
        return lines;
    if (elide_ == Qt::ElideMiddle) {
        // Cut from the middle so both ends stay, then wrap what is left.
        const int room = std::max(1, width * maxLines_ - metrics.averageCharWidth() * 2 * maxLines_);
        lines = wrappedLines(metrics.elidedText(text_, Qt::ElideMiddle, room), font(), width, wrapAnywhere_);
        if (lines.size() <= maxLines_)
            return lines;
    }
    QStringList kept = lines.mid(0, maxLines_ - 1);
    QString rest;
    for (qsizetype i = maxLines_ - 1; i < lines.size(); ++i)
        rest += lines[i];
    kept.append(metrics.elidedText(rest.trimmed(), Qt::ElideRight, width));
    return kept;
}

// Also decides visibility: an empty text hides the widget and a later one shows it again, so
// callers need no hide or show of their own. The layout is told because the number of lines may
// have changed.
void ClampedText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    setVisible(!text_.isEmpty() && maxLines_ > 0);
    updateGeometry();
    update();
}

void ClampedText::setCopyable(bool copyable) {
    copyable_ = copyable;
    // NoContextMenu leaves a right click to the parent widget, so text that cannot be copied does
    // not stand in the way of a menu there.
    setContextMenuPolicy(copyable ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

// The first line takes the font's full height and each further one a line spacing, the same steps
// paintEvent takes. With a height of 14 and a spacing of 15, three lines need 14 + 2 * 15 = 44.
int ClampedText::heightForWidth(int width) const {
    const qsizetype count = shownLines(width).size();
    if (count == 0)
        return 0;
    const QFontMetrics metrics(font());
    return metrics.height() + int(count - 1) * metrics.lineSpacing();
}

// Asks for the whole text on one line up to 480 pixels; a longer text asks for 480 and the height
// of its wrapped lines there. The added pixel gives the measured width a little slack, so a text
// that just fits is not wrapped.
QSize ClampedText::sizeHint() const {
    const int width = std::min(QFontMetrics(font()).horizontalAdvance(text_) + 1, 480);
    return {width, heightForWidth(width)};
}

// The width of 0 lets a layout squeeze the text as far as it must; shownLines then elides it.
QSize ClampedText::minimumSizeHint() const {
    return {0, text_.isEmpty() || maxLines_ == 0 ? 0 : QFontMetrics(font()).height()};
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(paletteOf(this).*role_);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // drawText takes the baseline, so the first line is placed one ascent below the top edge.
    int y = metrics.ascent();
    for (const QString& line : shownLines(width())) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

void ClampedText::contextMenuEvent(QContextMenuEvent* event) {
    if (!copyable_)
        return QWidget::contextMenuEvent(event);
    // Popped up, not run in a loop of its own: a sample may update or remove this text while the menu
    // is open, and a menu loop on the call stack would be left without its owner. The menu is our child,
    // so it closes with us.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Copies text_ as it is when the action is chosen: the full text, not the elided lines, and
    // the newer one if setText ran while the menu was open.
    menu->addAction(QStringLiteral("Copy"), this, [this] { QApplication::clipboard()->setText(text_); });
    menu->popup(event->globalPos());
}

ReclaimConfidenceBadge::ReclaimConfidenceBadge(const ReclaimConfidence& confidence, bool compact, QWidget* parent)
    : CapsuleBadge(reclaimtexts::badgeStyle(confidence.status).label, designFont(10, QFont::DemiBold),
                   reclaimtexts::badgeStyle(confidence.status).text, reclaimtexts::badgeStyle(confidence.status).fill,
                   reclaimtexts::badgeStyle(confidence.status).fillOpacity, 6, 1, parent) {
    setAccessibleName(reclaimtexts::badgeAccessibleLabel(confidence, compact));
}

// Sets again everything the constructor took from the confidence. `compact` is not stored, so a
// caller passes it on every update; only the accessible name depends on it.
void ReclaimConfidenceBadge::setConfidence(const ReclaimConfidence& confidence, bool compact) {
    const reclaimtexts::BadgeStyle style = reclaimtexts::badgeStyle(confidence.status);
    setText(style.label);
    setStyle(style.text, style.fill, style.fillOpacity);
    setAccessibleName(reclaimtexts::badgeAccessibleLabel(confidence, compact));
}

// The limit is used twice: reasonsText receives it, and ClampedText clamps the result to it. If
// there are no reasons the text is empty and the widget hides, which is why
// ReclaimCandidateList::rowHeight tells two heights apart.
ReclaimConfidenceReasons::ReclaimConfidenceReasons(const ReclaimConfidence& confidence, int maxLines, QWidget* parent)
    : ClampedText(reclaimtexts::reasonsText(confidence, maxLines), designFont(11), &Palette::text3, maxLines,
                  Qt::ElideRight, false, parent),
      reasonLines_(maxLines) {}

void ReclaimConfidenceReasons::setConfidence(const ReclaimConfidence& confidence) {
    setText(reclaimtexts::reasonsText(confidence, reasonLines_));
}

ReclaimButton::ReclaimButton(Style style, const QString& title, const QString& symbol, int horizontalPadding,
                             QWidget* parent)
    : QAbstractButton(parent), style_(style), symbol_(symbol), horizontalPadding_(horizontalPadding) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tab reaches the button, while a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

QSize ReclaimButton::sizeHint() const {
    const QFontMetrics metrics(designFont(13, style_ == Style::primary ? QFont::DemiBold : QFont::Medium));
    // 11 for the symbol and 6 for the gap after it. paintEvent uses the same sum and the same font
    // weights; if one changes alone, the title no longer fits the size asked for here. A title 100
    // wide with a symbol and a padding of 14 asks for 28 + 17 + 100 = 145.
    const int symbolWidth = symbol_.isEmpty() ? 0 : 11 + 6;
    return {horizontalPadding_ * 2 + symbolWidth + metrics.horizontalAdvance(text()), metrics.height() + 16};
}

void ReclaimButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = paletteOf(this);
    const bool primary = style_ == Style::primary;
    if (primary && !isEnabled())
        painter.setOpacity(0.5);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 7, 7);
    const QColor fill = primary ? palette.accent : palette.sunken;
    painter.fillPath(path, fill);
    if (!primary) {
        painter.setPen(QPen(faded(palette.controlBorder, 0.5), 0.5));
        painter.drawPath(path);
    }
    const QColor color = primary ? QColor(Qt::white) : palette.text2;
    const QFont font = designFont(13, primary ? QFont::DemiBold : QFont::Medium);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const int symbolWidth = symbol_.isEmpty() ? 0 : 11 + 6;
    // Symbol and title are centred as one block. In a button 145 wide with a title of 100 that
    // gives (145 - 100 - 17) / 2 = 14, just the padding sizeHint counted.
    qreal x = (width() - textWidth - symbolWidth) / 2.0;
    if (!symbol_.isEmpty()) {
        const QPixmap symbol = symbolPixmap(symbol_, 11, color, devicePixelRatioF());
        if (!symbol.isNull())
            painter.drawPixmap(QPointF(x, (height() - 11) / 2.0), symbol);
        // Moves on even when the pixmap is null, so the title keeps its place whether or not the
        // symbol could be drawn.
        x += symbolWidth;
    }
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), 7, palette.window, fill);
}

// `toggle` may be empty, as it is for the row that rowHeight builds only to measure, so each use
// of toggle_ checks it first.
ReclaimCandidateRow::ReclaimCandidateRow(const ReclaimCandidate& candidate, bool isSelected,
                                         std::function<void(const QString& id)> toggle, QWidget* parent)
    : QWidget(parent), candidate_(candidate), isSelected_(isSelected), toggle_(std::move(toggle)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(candidate.model.name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);
    checkMark_ = new CheckMark(isSelected, this);
    row->addWidget(checkMark_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    name_ = new LineText(candidate.model.name, designFont(13, QFont::Medium), &Palette::text, Qt::ElideMiddle, this);
    nameLine->addWidget(name_, 0);
    badge_ = new ReclaimConfidenceBadge(candidate.confidence, true, this);
    nameLine->addWidget(badge_, 0, Qt::AlignVCenter);
    // Always there, shown for a loaded model, so a row moved to another candidate needs no new piece.
    loadedTag_ = new CapsuleBadge(reclaimtexts::loadedTag, designFont(10, QFont::DemiBold), &Palette::warn,
                                  &Palette::warnDot, 0.18, 6, 1, this);
    loadedTag_->setVisible(candidate.model.isLoaded);
    nameLine->addWidget(loadedTag_, 0, Qt::AlignVCenter);
    nameLine->addStretch(1);
    column->addLayout(nameLine);
    detail_ = new LineText(candidate.detail, designFont(11), &Palette::text3, Qt::ElideRight, this);
    column->addWidget(detail_);
    reasons_ = new ReclaimConfidenceReasons(candidate.confidence, 1, this);
    column->addWidget(reasons_);
    row->addLayout(column, 1);

    size_ = new LineText(reclaimtexts::sizeText(candidate.model), designFont(12), reclaimtexts::sizeRole(candidate.model),
                         Qt::ElideNone, this);
    size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(size_, 0, Qt::AlignVCenter);

    // Has to follow the building of all the pieces, since it reaches only children that exist by
    // now. A child added later could take clicks and hover away from the row.
    for (QWidget* child : findChildren<QWidget*>())
        passMouseThrough(child);
}

// Updates the row in place, also to a different candidate. The tick is set before the early
// return, because an unchanged candidate may come with a changed selection. Whatever the
// constructor fills from the candidate must be filled here too, or a reused row would show parts
// of the one before.
void ReclaimCandidateRow::setCandidate(const ReclaimCandidate& candidate, bool isSelected) {
    setSelected(isSelected);
    if (candidate == candidate_)
        return;
    candidate_ = candidate;
    setAccessibleName(candidate.model.name);
    name_->setText(candidate.model.name);
    badge_->setConfidence(candidate.confidence, true);
    loadedTag_->setVisible(candidate.model.isLoaded);
    detail_->setText(candidate.detail);
    reasons_->setConfidence(candidate.confidence);
    size_->setText(reclaimtexts::sizeText(candidate.model));
    size_->setRole(reclaimtexts::sizeRole(candidate.model));
}

void ReclaimCandidateRow::setSelected(bool selected) {
    if (selected == isSelected_)
        return;
    isSelected_ = selected;
    // The cast holds because the constructor puts nothing but a CheckMark in checkMark_.
    static_cast<CheckMark*>(checkMark_)->setChecked(selected);
    update();
}

bool ReclaimCandidateRow::showsLoadedTag() const {
    // isHidden asks about the tag alone. isVisible would also be false for a loaded model whenever
    // the row or a parent of it is not on screen.
    return !loadedTag_->isHidden();
}

void ReclaimCandidateRow::paintEvent(QPaintEvent*) {
    const std::optional<PaletteRole> fill = reclaimtexts::rowFill(isSelected_, isHovering_);
    const bool ring = showsFocusRing(this);
    if (!fill && !ring)
        return;
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        // The fill is an optional pointer to a Palette member: the second star takes the pointer
        // out of the optional, and the .* before it reads that colour from the palette.
        painter.fillPath(path, palette.**fill);
    }
    // The rows lie on the window.
    if (ring)
        paintFocusRing(painter, this, QRectF(rect()), 10, palette.window, fill ? palette.**fill : QColor());
}

void ReclaimCandidateRow::keyPressEvent(QKeyEvent* event) {
    // Space ticks or clears the candidate, as a click does.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        if (toggle_)
            toggle_(candidate_.id);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReclaimCandidateRow::enterEvent(QEnterEvent* event) {
    isHovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void ReclaimCandidateRow::leaveEvent(QEvent* event) {
    isHovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

// Acts on release and only inside the row, so a press can be taken back by dragging out before
// letting go. The base class is called after the callback, so toggle_ must not delete this row
// while it runs.
void ReclaimCandidateRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && toggle_)
        toggle_(candidate_.id);
    QWidget::mouseReleaseEvent(event);
}

// True if the widget or something inside it has the keyboard focus or the mouse grab, if the
// pointer is over it, or if it owns an open window. Replacing or removing a widget in that state
// would cut off what the user is doing.
bool isHeldByUser(QWidget* widget) {
    QWidget* focused = QApplication::focusWidget();
    QWidget* grabber = QWidget::mouseGrabber();
    if ((focused && (focused == widget || widget->isAncestorOf(focused))) ||
        (grabber && (grabber == widget || widget->isAncestorOf(grabber))) || widget->underMouse())
        return true;
    // A menu such as the one ClampedText pops up is a child by ownership but a window of its own.
    // isAncestorOf stops at window borders, so the checks above do not see it and it is looked for
    // here.
    const QList<QWidget*> descendants = widget->findChildren<QWidget*>();
    return std::any_of(descendants.cbegin(), descendants.cend(),
                       [](QWidget* child) { return child->isWindow() && child->isVisible(); });
}

// `tops` holds the top of each row and, as one last entry, the total height, so it must never be
// empty; with no rows it is {0} and the result is empty. For 20 rows of 50 and a view from 300
// with height 100, the margin is 200, top is 100 and bottom 599. Rows 0 and 1 end by 100 and are
// left out, row 12 starts at 600, so rows 2 to 11 are returned.
QSet<qsizetype> rowsNearView(const QList<int>& tops, const QRect& view) {
    const int margin = std::max(view.height(), 200);
    const int top = view.top() - margin;
    const int bottom = view.bottom() + margin;
    // The first row that ends below `top`, and the first that starts below `bottom`.
    const qsizetype first = std::upper_bound(tops.cbegin() + 1, tops.cend(), top) - (tops.cbegin() + 1);
    const qsizetype end = std::upper_bound(tops.cbegin(), tops.cend() - 1, bottom) - tops.cbegin();
    QSet<qsizetype> rows;
    for (qsizetype i = first; i < std::min(end, tops.size() - 1); ++i)
        rows.insert(i);
    return rows;
}

ReclaimCandidateList::ReclaimCandidateList(std::function<void(const QString& id)> toggle, QWidget* parent)
    : QWidget(parent), toggle_(std::move(toggle)), tops_{0} {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Rebuilds the index and the tops before updateShownRows, which reads both. Heights of 60, 48 and
// 60 give tops of 0, 60, 108 and 168; row i reaches from tops_[i] to tops_[i + 1]. The ids must
// differ from each other, since the index keeps one position for each id.
void ReclaimCandidateList::setCandidates(const QList<ReclaimCandidate>& candidates, const QSet<QString>& selection) {
    candidates_ = candidates;
    selection_ = selection;
    indexOfID_.clear();
    indexOfID_.reserve(candidates_.size());
    tops_.clear();
    tops_.reserve(candidates_.size() + 1);
    int top = 0;
    // Read through at(): the list is shared with the plan, and a writable access would copy it whole.
    for (qsizetype i = 0; i < candidates_.size(); ++i) {
        indexOfID_.insert(candidates_.at(i).id, i);
        tops_.append(top);
        top += rowHeight(candidates_.at(i));
    }
    tops_.append(top);
    updateGeometry();
    updateShownRows();
}

// Only built rows need telling; a row built later takes its tick from selection_ in
// updateShownRows.
void ReclaimCandidateList::setSelection(const QSet<QString>& selection) {
    selection_ = selection;
    for (ReclaimCandidateRow* row : std::as_const(built_))
        row->setSelected(selection_.contains(row->candidate().id));
}

// built_ is keyed by id and says nothing about place, so the rows are sorted by their candidates'
// positions.
QList<ReclaimCandidateRow*> ReclaimCandidateList::rows() const {
    QList<ReclaimCandidateRow*> rows = built_.values();
    std::sort(rows.begin(), rows.end(), [this](ReclaimCandidateRow* a, ReclaimCandidateRow* b) {
        return indexOfID_.value(a->candidate().id) < indexOfID_.value(b->candidate().id);
    });
    return rows;
}

// Builds the row if it is out of view, then scrolls to it. An id that is not in the list gives
// null and no scrolling.
ReclaimCandidateRow* ReclaimCandidateList::revealRow(const QString& id) {
    const auto found = indexOfID_.constFind(id);
    if (found == indexOfID_.constEnd())
        return nullptr;
    ReclaimCandidateRow* row = rowForIndex(*found);
    scrollTo(row);
    return row;
}

QSize ReclaimCandidateList::sizeHint() const {
    return {minimumSizeHint().width(), tops_.last()};
}

// The height is that of all candidates, built or not, so the scroll bar's range is right from the
// start. minimumWidth_ is negative until a row has been measured, and then counts as 0.
QSize ReclaimCandidateList::minimumSizeHint() const {
    return {std::max(0, minimumWidth_), tops_.last()};
}

// Measures one real row for each of the two cases and remembers the heights, so a list of a
// thousand candidates costs two measurements at most.
int ReclaimCandidateList::rowHeight(const ReclaimCandidate& candidate) {
    // A row is one height whatever its width: its lines never wrap. Only the reason line comes and goes.
    const bool hasReasons = !reclaimtexts::reasonsText(candidate.confidence, 1).isEmpty();
    const auto known = heightWithReasons_.constFind(hasReasons);
    if (known != heightWithReasons_.constEnd())
        return *known;
    // A child of the list, so that it is measured in the list's surroundings, and polished first
    // so that the style has been applied. It is destroyed on return without having been shown.
    ReclaimCandidateRow measured(candidate, false, {}, this);
    measured.ensurePolished();
    const int height = measured.sizeHint().height();
    heightWithReasons_.insert(hasReasons, height);
    if (minimumWidth_ < 0)
        minimumWidth_ = measured.minimumSizeHint().width();
    return height;
}

bool ReclaimCandidateList::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        // A new parent may mean another scroll area, so the watching starts over. On Show the rows
        // have to be worked out again, because a list out of sight asks for none in view.
        watchScrollArea();
        updateShownRows();
        break;
    case QEvent::StyleChange:
        // The remembered sizes were measured under the old style. They are dropped before
        // setCandidates runs, which then measures again and recomputes every top.
        heightWithReasons_.clear();
        minimumWidth_ = -1;
        setCandidates(candidates_, selection_);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// The scroll area around the list and every widget between them: scrolling, or any of them moving or
// changing size, changes which rows are in view.
void ReclaimCandidateList::watchScrollArea() {
    // The QPointers turn null when an ancestor is deleted, so such a widget is skipped.
    for (const QPointer<QWidget>& widget : std::as_const(watched_)) {
        if (widget)
            widget->removeEventFilter(this);
    }
    watched_.clear();
    if (scrollArea_)
        disconnect(scrollArea_->verticalScrollBar(), nullptr, this, nullptr);
    scrollArea_ = nullptr;
    // Stops at the nearest scroll area. Its viewport lies on the way up and is watched like the
    // rest, so a resize of the view is noticed. Without a scroll area the walk goes to the top,
    // scrollArea_ stays null, and the next updateShownRows looks again.
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
            scrollArea_ = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateShownRows(); });
            break;
        }
        ancestor->installEventFilter(this);
        watched_.append(ancestor);
    }
}

// Only takes note: the base class's answer is returned, so the ancestor still gets its own event.
bool ReclaimCandidateList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        updateShownRows();
    return QWidget::eventFilter(watched, event);
}

// Gives the built rows the new width first, then looks for rows that have come into view. The tops
// stay valid, because a row's height does not depend on its width.
void ReclaimCandidateList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (auto it = built_.cbegin(); it != built_.cend(); ++it) {
        const qsizetype index = indexOfID_.value(it.key());
        it.value()->setGeometry(0, tops_[index], width(), tops_[index + 1] - tops_[index]);
    }
    updateShownRows();
}

// Brings built_ in line with the rows now wanted: finds the indexes near the view, adds
// `alsoIndex` for a row needed outside it, then fills, places and shows the widget for each.
// Indexes out of range are ignored.
void ReclaimCandidateList::updateShownRows(std::optional<qsizetype> alsoIndex) {
    // In view: the scroll area's viewport, or the whole list outside one; nothing while the list is out
    // of sight. Near it: a view's height on either side, so a short scroll shows rows already laid out.
    if (!scrollArea_)
        watchScrollArea();
    const qsizetype count = candidates_.size();
    QSet<qsizetype> wanted;
    if (isVisible()) {
        QRect view = rect();
        if (scrollArea_) {
            QWidget* viewport = scrollArea_->viewport();
            // The viewport's corner in the list's own coordinates, which are those of tops_.
            // Scrolled 300 past the top of the list the view starts at 300; a list that begins 500
            // below the corner gives -500.
            view = QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
        }
        wanted = rowsNearView(tops_, view);
    }
    if (alsoIndex && *alsoIndex >= 0 && *alsoIndex < count)
        wanted.insert(*alsoIndex);
    // What the user holds stays: the row with the keyboard, the one pressed, the one under the mouse.
    ReusableRows<ReclaimCandidateRow> rows(built_, indexOfID_, std::move(wanted));
    for (const qsizetype index : rows.order()) {
        const ReclaimCandidate& candidate = candidates_.at(index);
        ReclaimCandidateRow* row =
            rows.rowFor(candidate.id, [&] { return new ReclaimCandidateRow(candidate, false, toggle_, this); });
        // Needed for new rows too: they are made unselected above and get their tick here. A
        // reused row may still show another candidate until this call.
        row->setCandidate(candidate, selection_.contains(candidate.id));
        row->setGeometry(0, tops_[index], width(), tops_[index + 1] - tops_[index]);
        // A child made after its parent was shown stays hidden until it is shown itself. isHidden
        // is asked because the list may be out of sight, where isVisible would be false for every
        // row.
        if (row->isHidden())
            row->show();
    }
    // Has to precede the tab order below, which looks the rows up in built_.
    built_ = rows.finish();
    // The keyboard meets the rows in the candidates' order, right after the list.
    if (rows.rearranged()) {
        QWidget* previous = this;
        for (const qsizetype index : rows.order()) {
            QWidget* row = built_.value(candidates_.at(index).id);
            QWidget::setTabOrder(previous, row);
            previous = row;
        }
    }
}

// The index must be within candidates_. A row built here for a place far from the view is not
// wanted by the next plain updateShownRows, so callers scroll to it or give it the focus right
// away.
ReclaimCandidateRow* ReclaimCandidateList::rowForIndex(qsizetype index) {
    if (ReclaimCandidateRow* row = built_.value(candidates_.at(index).id))
        return row;
    updateShownRows(index);
    return built_.value(candidates_.at(index).id);
}

void ReclaimCandidateList::scrollTo(QWidget* row) {
    // scrollArea_ may be any QAbstractScrollArea, but only a QScrollArea has ensureWidgetVisible;
    // with another kind nothing is scrolled.
    if (auto* area = qobject_cast<QScrollArea*>(scrollArea_.data()); area && row)
        area->ensureWidgetVisible(row, 0, 0);
}

bool ReclaimCandidateList::focusNextPrevChild(bool next) {
    // Tab from a row goes to the next candidate's row, built if it is not; past either end the keyboard
    // goes on as usual.
    auto* focused = qobject_cast<ReclaimCandidateRow*>(QApplication::focusWidget());
    if (focused && focused->parentWidget() == this) {
        const auto index = indexOfID_.constFind(focused->candidate().id);
        if (index != indexOfID_.constEnd()) {
            const qsizetype target = *index + (next ? 1 : -1);
            if (target >= 0 && target < candidates_.size()) {
                ReclaimCandidateRow* row = rowForIndex(target);
                // The focus comes before the scrolling: scrolling sets off updateShownRows, and a
                // row that has the keyboard is kept by it.
                row->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                scrollTo(row);
                return true;
            }
        }
    }
    return QWidget::focusNextPrevChild(next);
}

ReclaimGroupSection::ReclaimGroupSection(const ReclaimGroup& group, const QSet<QString>& selection,
                                         std::function<void(const QString&)> toggle, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 2);
    header->setSpacing(8);
    title_ = new PaletteLabel(sectionTitle(group.kind), designFont(12, QFont::DemiBold), &Palette::text, false, this);
    header->addWidget(title_);
    header->addStretch(1);
    summary_ = new PaletteLabel(reclaimtexts::groupSummary(group), designFont(11, QFont::Medium), &Palette::text3, false, this);
    header->addWidget(summary_);
    stack->addLayout(header);
    list_ = new ReclaimCandidateList(std::move(toggle), this);
    stack->addWidget(list_);
    list_->setCandidates(group.candidates, selection);
}

// Sets again the three things the constructor took from the group. The list widget itself stays,
// and with it the rows already built.
void ReclaimGroupSection::setGroup(const ReclaimGroup& group, const QSet<QString>& selection) {
    title_->setText(sectionTitle(group.kind));
    summary_->setText(reclaimtexts::groupSummary(group));
    list_->setCandidates(group.candidates, selection);
}

void ReclaimGroupSection::setSelection(const QSet<QString>& selection) {
    list_->setSelection(selection);
}

ReclaimHero::ReclaimHero(QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(new PaletteLabel(reclaimtexts::heroLead, designFont(12, QFont::Medium), &Palette::text3, false, this));
    QFont big = designFont(40, QFont::Bold);
    big.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    bytes_ = new PaletteLabel(QString(), big, &Palette::text, false, this);
    stack->addWidget(bytes_);
    across_ = new ClampedText(QString(), designFont(13), &Palette::text2, 3, Qt::ElideRight, false, this);
    stack->addWidget(across_);
    // Empty, and so out of sight, while no candidate is rated Safe.
    safe_ = new ClampedText(QString(), designFont(12), &Palette::text3, 3, Qt::ElideRight, false, this);
    stack->addWidget(safe_);
    // Empty too while no other user's model is on disk.
    otherUsers_ = new ClampedText(QString(), designFont(12), &Palette::text3, 3, Qt::ElideRight, false, this);
    stack->addWidget(otherUsers_);
}

// Missing texts become empty strings, for which ClampedText hides itself, so the lines below close
// up over the gap.
void ReclaimHero::setFigures(quint64 reclaimable, quint64 onDisk, int candidateCount,
                             const QList<ReclaimGroup>& groups,
                             const ReclaimPlanner::OtherUsersModels& otherUsers) {
    bytes_->setText(reclaimtexts::heroBytes(reclaimable));
    across_->setText(reclaimtexts::acrossText(candidateCount, onDisk));
    safe_->setText(reclaimtexts::heroSafeText(reclaimtexts::safeCount(groups)).value_or(QString()));
    otherUsers_->setText(reclaimtexts::otherUsersText(otherUsers).value_or(QString()));
}

ReclaimPreviewNote::ReclaimPreviewNote(QWidget* parent) : ReclaimSurface(9, &Palette::sunken, 1.0, false, parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 10, 14, 10);
    stack->setSpacing(6);
    stack->addLayout(symbolLine(this, QStringLiteral("eye"), 11, &Palette::text3,
                                new ClampedText(reclaimtexts::previewNote, designFont(12), &Palette::text2, 3, Qt::ElideRight, false, this),
                                Qt::AlignVCenter));
    stack->addLayout(symbolLine(this, QStringLiteral("shield"), 10, &Palette::text3,
                                new ClampedText(reclaimtexts::protectNote, designFont(11), &Palette::text3, 3, Qt::ElideRight, false, this),
                                Qt::AlignVCenter));
}

namespace {

// One group's card: symbol and title, bytes, count and Safe count.
class ReclaimSummaryCard : public ReclaimSurface {
public:
    ReclaimSummaryCard(ReclaimGroupKind kind, QWidget* parent) : ReclaimSurface(9, &Palette::sunken, 1.0, false, parent) {
        setObjectName(rawValue(kind));
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(14, 12, 14, 12);
        stack->setSpacing(6);
        stack->addLayout(symbolLine(this, cardSymbol(kind), 11, &Palette::text3,
                                    new PaletteLabel(cardTitle(kind), designFont(11, QFont::DemiBold), &Palette::text3,
                                                     false, this),
                                    Qt::AlignVCenter));
        bytes_ = new PaletteLabel(QString(), designFont(17, QFont::DemiBold), &Palette::text, false, this);
        stack->addWidget(bytes_);
        count_ = new PaletteLabel(QString(), designFont(11), &Palette::text3, false, this);
        stack->addWidget(count_);
        safe_ = new PaletteLabel(QString(), designFont(11), &Palette::ok, false, this);
        stack->addWidget(safe_);
        // Takes up the spare height when a neighbouring card is taller, for instance because only
        // that one has a Safe line, so the texts stay at the top.
        stack->addStretch(1);
    }
    // The constructor fills in only what follows from the kind. The figures stay empty until this
    // is called, so a new card has to be given its group right after it is made.
    void setGroup(const ReclaimGroup& group) {
        bytes_->setText(formatMemoryBytes(group.totalBytes()));
        count_->setText(reclaimtexts::cardCountText(group));
        const std::optional<QString> safe = reclaimtexts::cardSafeText(group);
        safe_->setText(safe.value_or(QString()));
        safe_->setVisible(safe.has_value());
    }

private:
    PaletteLabel* bytes_;
    PaletteLabel* count_;
    PaletteLabel* safe_;
};

} // namespace

ReclaimSummaryRow::ReclaimSummaryRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    cards_ = std::make_unique<KeyedWidgetList>(row);
}

// Cards are kept by group id: setKeys makes those that are missing, then the loop fills old and
// new alike. The casts hold because the factory makes only ReclaimSummaryCard and the constructor
// installs a QHBoxLayout.
void ReclaimSummaryRow::setGroups(const QList<ReclaimGroup>& groups) {
    QStringList keys;
    QHash<QString, ReclaimGroupKind> kinds;
    for (const ReclaimGroup& group : groups) {
        keys.append(group.id());
        kinds.insert(group.id(), group.kind);
    }
    cards_->setKeys(keys, [this, &kinds](const QString& key) -> QWidget* {
        return new ReclaimSummaryCard(kinds.value(key), this);
    });
    for (const ReclaimGroup& group : groups) {
        auto* card = static_cast<ReclaimSummaryCard*>(cards_->widget(group.id()));
        card->setGroup(group);
        // The same stretch for each card shares the width evenly; it is set here because a newly
        // made card has no stretch yet.
        static_cast<QHBoxLayout*>(layout())->setStretchFactor(card, 1);
    }
}

ReclaimFooter::ReclaimFooter(QWidget* parent) : QWidget(parent) {
    auto* content = new QVBoxLayout(this);
    // The hairline is painted along the top edge.
    content->setContentsMargins(18, 12, 18, 12);
    content->setSpacing(8);

    outcomeLine_ = new QWidget(this);
    outcomeIcon_ = new SymbolIcon(QStringLiteral("checkmark.circle"), 11, &Palette::text3, outcomeLine_);
    outcome_ = new PaletteLabel(QString(), designFont(12), &Palette::text2, true, outcomeLine_);
    auto* outcomeRow = new QHBoxLayout(outcomeLine_);
    outcomeRow->setContentsMargins(0, 0, 0, 0);
    outcomeRow->setSpacing(6);
    auto* iconHolder = new QVBoxLayout;
    iconHolder->setContentsMargins(0, 1, 0, 0);
    iconHolder->addWidget(outcomeIcon_);
    iconHolder->addStretch(1);
    outcomeRow->addLayout(iconHolder);
    outcomeRow->addWidget(outcome_, 1);
    outcomeLine_->hide();
    content->addWidget(outcomeLine_);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    summary_ = new PaletteLabel(QString(), designFont(13, QFont::Medium), &Palette::text, false, this);
    texts->addWidget(summary_);
    // A sentence: it wraps beside the buttons in a narrow window rather than be cut.
    texts->addWidget(new PaletteLabel(reclaimtexts::filesMoveNote, designFont(11), &Palette::text3, true, this));
    controls->addLayout(texts);
    controls->addStretch(1);
    controls->addSpacing(12);
    toggleAll_ = new ReclaimButton(ReclaimButton::Style::secondary, reclaimtexts::toggleAllTitle(false), {}, 12, this);
    move_ = new ReclaimButton(ReclaimButton::Style::primary, reclaimtexts::moveTitle(0), QStringLiteral("trash"), 14, this);
    controls->addWidget(toggleAll_, 0, Qt::AlignVCenter);
    controls->addWidget(move_, 0, Qt::AlignVCenter);
    content->addLayout(controls);

    connect(toggleAll_, &QAbstractButton::clicked, this, &ReclaimFooter::toggleAllPressed);
    connect(move_, &QAbstractButton::clicked, this, &ReclaimFooter::moveToTrashPressed);
}

// Sets everything the footer shows in one go, so the texts and the enabled states belong to the
// same moment. Both buttons are off while a move is running, so no second one starts and the
// selection is not toggled from here meanwhile.
void ReclaimFooter::setState(const ReclaimScreenController::FooterState& state, bool isWorking,
                         const std::optional<TrashOutcome>& lastOutcome) {
    summary_->setText(reclaimtexts::selectionSummary(state.selectedCount, state.selectedBytes));
    toggleAll_->setText(reclaimtexts::toggleAllTitle(state.allSelected));
    toggleAll_->setEnabled(state.totalCandidates > 0 && !isWorking);
    // The button's size is fixed to its hint, which depends on the title, so the layout has to be
    // told that a new title may need another width.
    toggleAll_->updateGeometry();
    move_->setText(reclaimtexts::moveTitle(state.selectedCount));
    move_->setEnabled(state.selectedCount > 0 && !isWorking);
    move_->updateGeometry();
    outcomeLine_->setVisible(lastOutcome.has_value());
    if (lastOutcome) {
        outcomeIcon_->setSymbol(reclaimtexts::outcomeSymbol(*lastOutcome), &Palette::text3);
        outcome_->setText(lastOutcome->summary());
        outcome_->setRole(reclaimtexts::outcomeRole(*lastOutcome));
    }
}

QString ReclaimFooter::summaryText() const {
    return summary_->text();
}

QString ReclaimFooter::outcomeText() const {
    // isVisibleTo asks whether the line would show if the footer did, so the text is right even
    // while the footer itself is off screen.
    return outcomeLine_->isVisibleTo(this) ? outcome_->text() : QString();
}

void ReclaimFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Palette& palette = paletteOf(this);
    // The background goes first, since it would otherwise cover the separator along the top.
    painter.fillRect(rect(), palette.window);
    painter.fillRect(QRectF(0, 0, width(), 0.5), palette.separator);
}

} // namespace tarnwell
