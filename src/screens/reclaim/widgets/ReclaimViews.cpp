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
#include <QTextLayout>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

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
            painter.drawEllipse(circle.adjusted(0.65, 0.65, -0.65, -0.65));
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.accent);
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = circle.center();
        painter.drawPolyline(QPolygonF({c + QPointF(-3.3, 0.2), c + QPointF(-0.9, 2.6), c + QPointF(3.4, -2.4)}));
    }

private:
    bool checked_;
};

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
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), radius_, radius_);
    painter.fillPath(path, faded(palette.*fill_, opacity_));
    if (outlined_) {
        painter.setPen(QPen(faded(palette.controlBorder, 0.5), 0.5));
        painter.drawPath(path);
    }
}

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
    setContextMenuPolicy(copyable ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

int ClampedText::heightForWidth(int width) const {
    const qsizetype count = shownLines(width).size();
    if (count == 0)
        return 0;
    const QFontMetrics metrics(font());
    return metrics.height() + int(count - 1) * metrics.lineSpacing();
}

QSize ClampedText::sizeHint() const {
    const int width = std::min(QFontMetrics(font()).horizontalAdvance(text_) + 1, 480);
    return {width, heightForWidth(width)};
}

QSize ClampedText::minimumSizeHint() const {
    return {0, text_.isEmpty() || maxLines_ == 0 ? 0 : QFontMetrics(font()).height()};
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(paletteOf(this).*role_);
    painter.setFont(font());
    const QFontMetrics metrics(font());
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
    menu->addAction(QStringLiteral("Copy"), this, [this] { QApplication::clipboard()->setText(text_); });
    menu->popup(event->globalPos());
}

ReclaimConfidenceBadge::ReclaimConfidenceBadge(const ReclaimConfidence& confidence, bool compact, QWidget* parent)
    : CapsuleBadge(reclaimtexts::badgeStyle(confidence.status).label, designFont(10, QFont::DemiBold),
                   reclaimtexts::badgeStyle(confidence.status).text, reclaimtexts::badgeStyle(confidence.status).fill,
                   reclaimtexts::badgeStyle(confidence.status).fillOpacity, 6, 1, parent) {
    setAccessibleName(reclaimtexts::badgeAccessibleLabel(confidence, compact));
}

void ReclaimConfidenceBadge::setConfidence(const ReclaimConfidence& confidence, bool compact) {
    const reclaimtexts::BadgeStyle style = reclaimtexts::badgeStyle(confidence.status);
    setText(style.label);
    setStyle(style.text, style.fill, style.fillOpacity);
    setAccessibleName(reclaimtexts::badgeAccessibleLabel(confidence, compact));
}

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
    setFocusPolicy(Qt::TabFocus);
}

QSize ReclaimButton::sizeHint() const {
    const QFontMetrics metrics(designFont(13, style_ == Style::primary ? QFont::DemiBold : QFont::Medium));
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
    painter.fillPath(path, primary ? palette.accent : palette.sunken);
    if (!primary) {
        painter.setPen(QPen(faded(palette.controlBorder, 0.5), 0.5));
        painter.drawPath(path);
    }
    const QColor color = primary ? QColor(Qt::white) : palette.text2;
    const QFont font = designFont(13, primary ? QFont::DemiBold : QFont::Medium);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const int symbolWidth = symbol_.isEmpty() ? 0 : 11 + 6;
    qreal x = (width() - textWidth - symbolWidth) / 2.0;
    if (!symbol_.isEmpty()) {
        const QPixmap symbol = symbolPixmap(symbol_, 11, color, devicePixelRatioF());
        if (!symbol.isNull())
            painter.drawPixmap(QPointF(x, (height() - 11) / 2.0), symbol);
        x += symbolWidth;
    }
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), 7);
}

ReclaimCandidateRow::ReclaimCandidateRow(const ReclaimCandidate& candidate, bool isSelected,
                                         std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent), candidate_(candidate), isSelected_(isSelected), onToggle_(std::move(onToggle)) {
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
    auto* name = new LineText(candidate.model.name, designFont(13, QFont::Medium), &Palette::text, Qt::ElideMiddle, this);
    nameLine->addWidget(name, 0);
    nameLine->addWidget(new ReclaimConfidenceBadge(candidate.confidence, true, this), 0, Qt::AlignVCenter);
    if (candidate.model.isLoaded) {
        loadedTag_ = new CapsuleBadge(reclaimtexts::loadedTag, designFont(10, QFont::DemiBold), &Palette::warn,
                                      &Palette::warnDot, 0.18, 6, 1, this);
        nameLine->addWidget(loadedTag_, 0, Qt::AlignVCenter);
    }
    nameLine->addStretch(1);
    column->addLayout(nameLine);
    column->addWidget(new LineText(candidate.detail, designFont(11), &Palette::text3, Qt::ElideRight, this));
    column->addWidget(new ReclaimConfidenceReasons(candidate.confidence, 1, this));
    row->addLayout(column, 1);

    auto* size = new LineText(reclaimtexts::sizeText(candidate.model), designFont(12),
                              reclaimtexts::sizeRole(candidate.model), Qt::ElideNone, this);
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(size, 0, Qt::AlignVCenter);

    for (QWidget* child : findChildren<QWidget*>())
        passMouseThrough(child);
}

void ReclaimCandidateRow::setSelected(bool selected) {
    if (selected == isSelected_)
        return;
    isSelected_ = selected;
    static_cast<CheckMark*>(checkMark_)->setChecked(selected);
    update();
}

bool ReclaimCandidateRow::showsLoadedTag() const {
    return loadedTag_ != nullptr;
}

void ReclaimCandidateRow::paintEvent(QPaintEvent*) {
    const std::optional<PaletteRole> fill = reclaimtexts::rowFill(isSelected_, isHovering_);
    const bool ring = showsFocusRing(this);
    if (!fill && !ring)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, paletteOf(this).**fill);
    }
    if (ring)
        paintFocusRing(painter, this, QRectF(rect()), 10);
}

void ReclaimCandidateRow::keyPressEvent(QKeyEvent* event) {
    // Space ticks or clears the candidate, as a click does.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        if (onToggle_)
            onToggle_();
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

void ReclaimCandidateRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onToggle_)
        onToggle_();
    QWidget::mouseReleaseEvent(event);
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
    header->addWidget(new PaletteLabel(sectionTitle(group.kind), designFont(12, QFont::DemiBold), &Palette::text, false, this));
    header->addStretch(1);
    header->addWidget(new PaletteLabel(reclaimtexts::groupSummary(group), designFont(11, QFont::Medium), &Palette::text3,
                                       false, this));
    stack->addLayout(header);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(0);
    for (const ReclaimCandidate& candidate : group.candidates) {
        auto* row = new ReclaimCandidateRow(candidate, selection.contains(candidate.id),
                                            [toggle, id = candidate.id] { toggle(id); }, this);
        rows_.append(row);
        rows->addWidget(row);
    }
    stack->addLayout(rows);
}

void ReclaimGroupSection::setSelection(const QSet<QString>& selection) {
    for (ReclaimCandidateRow* row : std::as_const(rows_))
        row->setSelected(selection.contains(row->candidate().id));
}

ReclaimHero::ReclaimHero(quint64 reclaimable, quint64 onDisk, int candidateCount, const QList<ReclaimGroup>& groups,
                         QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(new PaletteLabel(reclaimtexts::heroLead, designFont(12, QFont::Medium), &Palette::text3, false, this));
    QFont big = designFont(40, QFont::Bold);
    big.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    stack->addWidget(new PaletteLabel(reclaimtexts::heroBytes(reclaimable), big, &Palette::text, false, this));
    stack->addWidget(new ClampedText(reclaimtexts::acrossText(candidateCount, onDisk), designFont(13), &Palette::text2,
                                     3, Qt::ElideRight, false, this));
    if (const std::optional<QString> safe = reclaimtexts::heroSafeText(reclaimtexts::safeCount(groups)))
        stack->addWidget(new ClampedText(*safe, designFont(12), &Palette::text3, 3, Qt::ElideRight, false, this));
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

ReclaimSummaryRow::ReclaimSummaryRow(const QList<ReclaimGroup>& groups, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    for (const ReclaimGroup& group : groups) {
        auto* card = new ReclaimSurface(9, &Palette::sunken, 1.0, false, this);
        card->setObjectName(group.id());
        auto* stack = new QVBoxLayout(card);
        stack->setContentsMargins(14, 12, 14, 12);
        stack->setSpacing(6);
        stack->addLayout(symbolLine(card, cardSymbol(group.kind), 11, &Palette::text3,
                                    new PaletteLabel(cardTitle(group.kind), designFont(11, QFont::DemiBold),
                                                     &Palette::text3, false, card),
                                    Qt::AlignVCenter));
        stack->addWidget(new PaletteLabel(formatMemoryBytes(group.totalBytes()), designFont(17, QFont::DemiBold),
                                          &Palette::text, false, card));
        stack->addWidget(new PaletteLabel(reclaimtexts::cardCountText(group), designFont(11), &Palette::text3, false, card));
        if (const std::optional<QString> safe = reclaimtexts::cardSafeText(group))
            stack->addWidget(new PaletteLabel(*safe, designFont(11), &Palette::ok, false, card));
        stack->addStretch(1);
        row->addWidget(card, 1);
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

void ReclaimFooter::setState(const ReclaimScreenController::FooterState& state, bool isWorking,
                         const std::optional<TrashOutcome>& lastOutcome) {
    summary_->setText(reclaimtexts::selectionSummary(state.selectedCount, state.selectedBytes));
    toggleAll_->setText(reclaimtexts::toggleAllTitle(state.allSelected));
    toggleAll_->setEnabled(state.totalCandidates > 0 && !isWorking);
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
    return outcomeLine_->isVisibleTo(this) ? outcome_->text() : QString();
}

void ReclaimFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Palette& palette = paletteOf(this);
    painter.fillRect(rect(), palette.window);
    painter.fillRect(QRectF(0, 0, width(), 0.5), palette.separator);
}

} // namespace tarnwell
