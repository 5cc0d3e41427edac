#include "screens/reclaim/widgets/ReclaimConfirmationSheet.h"

#include "screens/reclaim/ReclaimTexts.h"
#include "screens/reclaim/widgets/ReclaimViews.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

// A symbol beside a wrapping sentence on a rounded surface: the rating note and the loaded warning.
QWidget* noteBox(QWidget* parent, const QString& symbol, PaletteRole symbolRole, const QString& text, PaletteRole fill,
                 qreal opacity) {
    auto* box = new ReclaimSurface(7, fill, opacity, false, parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto* iconHolder = new QVBoxLayout;
    iconHolder->setContentsMargins(0, 1, 0, 0);
    iconHolder->addWidget(new SymbolIcon(symbol, 12, symbolRole, box));
    iconHolder->addStretch(1);
    row->addLayout(iconHolder);
    row->addWidget(new PaletteLabel(text, designFont(12), &Palette::text2, true, box), 1);
    return box;
}

} // namespace

ReclaimConfirmationSheet::ReclaimConfirmationSheet(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Move to Trash"));
    setWindowModality(Qt::WindowModal);
    setModal(true);
    setFixedWidth(sheetWidth);
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSizeConstraint(QLayout::SetFixedSize);
}

void ReclaimConfirmationSheet::setContent(const QList<ReclaimCandidate>& candidates, quint64 totalBytes, bool isWorking) {
    const bool confirmHadFocus = confirm_ && focusWidget() == confirm_;
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    content_->setFixedWidth(sheetWidth);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    title_ = reclaimtexts::sheetTitle(candidates.size());
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(new PaletteLabel(title_, designFont(15, QFont::DemiBold), &Palette::text, false, content_));
    header->addWidget(new PaletteLabel(reclaimtexts::filesMoveNote, designFont(12), &Palette::text3, true, content_));
    stack->addLayout(header);

    summaryNote_ = reclaimtexts::reclaimConfidenceSummary(candidates);
    if (summaryNote_)
        stack->addWidget(noteBox(content_, QStringLiteral("info.circle.fill"), &Palette::text3, *summaryNote_,
                                 &Palette::sunken, 1.0));
    loadedWarning_ = reclaimtexts::loadedWarning(candidates);
    if (loadedWarning_)
        stack->addWidget(noteBox(content_, QStringLiteral("exclamationmark.triangle.fill"), &Palette::warn,
                                 *loadedWarning_, &Palette::warnDot, 0.14));

    auto* listSurface = new ReclaimSurface(9, &Palette::sunken, 1.0, true, content_);
    auto* surfaceLayout = new QVBoxLayout(listSurface);
    surfaceLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(listSurface);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    markFocusOf(scroll, 9);
    auto* lines = new QWidget(scroll);
    lines->setAutoFillBackground(false);
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(0);
    for (const ReclaimCandidate& candidate : candidates)
        linesLayout->addWidget(makeLine(candidate, lines));
    linesLayout->addStretch(1);
    lineCount_ = int(candidates.size());
    scroll->setWidget(lines);
    // setWidget fills the widget's background; the list shows the rounded surface behind it.
    lines->setAutoFillBackground(false);
    const int listWidth = sheetWidth - 40;
    linesLayout->activate();
    const int natural = linesLayout->hasHeightForWidth() ? linesLayout->totalHeightForWidth(listWidth)
                                                         : lines->sizeHint().height();
    scroll->setFixedHeight(std::min(natural, listMaxHeight));
    surfaceLayout->addWidget(scroll);
    stack->addWidget(listSurface);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    freed_ = reclaimtexts::freedText(totalBytes);
    actions->addWidget(new PaletteLabel(freed_, designFont(12, QFont::Medium), &Palette::text2, false, content_));
    actions->addStretch(1);
    actions->addSpacing(12);
    cancel_ = new ReclaimButton(ReclaimButton::Style::secondary, reclaimtexts::cancelTitle, {}, 14, content_);
    confirm_ = new ReclaimButton(ReclaimButton::Style::primary, reclaimtexts::confirmTitle, QStringLiteral("trash"), 14,
                                 content_);
    confirm_->setEnabled(!isWorking);
    actions->addWidget(cancel_);
    actions->addWidget(confirm_);
    stack->addLayout(actions);
    connect(cancel_, &QAbstractButton::clicked, this, &ReclaimConfirmationSheet::cancelPressed);
    connect(confirm_, &QAbstractButton::clicked, this, [this] {
        if (confirm_->isEnabled())
            Q_EMIT confirmPressed();
    });

    body_->addWidget(content_);
    content_->show();
    // The keyboard stays on the button it was on across a rebuild; it starts on Cancel, the safe answer,
    // so Space on a sheet just opened moves nothing.
    if (confirmHadFocus && confirm_->isEnabled())
        confirm_->setFocus(Qt::OtherFocusReason);
    else
        cancel_->setFocus(Qt::OtherFocusReason);
}

QWidget* ReclaimConfirmationSheet::makeLine(const ReclaimCandidate& candidate, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    nameLine->addWidget(
        new LineText(candidate.model.name, designFont(13, QFont::DemiBold), &Palette::text, Qt::ElideMiddle, line));
    nameLine->addWidget(new ReclaimConfidenceBadge(candidate.confidence, true, line), 0, Qt::AlignVCenter);
    if (candidate.model.isLoaded)
        nameLine->addWidget(new CapsuleBadge(reclaimtexts::loadedTag, designFont(10, QFont::DemiBold), &Palette::warn,
                                             &Palette::warnDot, 0.18, 6, 1, line),
                            0, Qt::AlignVCenter);
    nameLine->addStretch(1);
    column->addLayout(nameLine);
    // Wrapping as needed; a few lines hold any owner and the apps beside it.
    column->addWidget(new ClampedText(reclaimtexts::ownerLine(candidate), designFont(11), &Palette::text3, 4,
                                      Qt::ElideRight, false, line));
    if (const std::optional<QString> also = reclaimtexts::alsoUsedLine(candidate))
        column->addWidget(new ClampedText(*also, designFont(11), &Palette::text3, 4, Qt::ElideRight, false, line));
    column->addWidget(new ReclaimConfidenceReasons(candidate.confidence, 2, line));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    auto* path = new ClampedText(reclaimtexts::pathText(candidate.model), mono, &Palette::text3, 2, Qt::ElideMiddle,
                                 true, line);
    path->setCopyable(true);
    column->addWidget(path);
    row->addLayout(column, 1);
    auto* size = new LineText(reclaimtexts::sizeText(candidate.model), designFont(12), reclaimtexts::sizeRole(candidate.model),
                              Qt::ElideNone, line);
    size->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(size, 0, Qt::AlignTop);
    return line;
}

QString ReclaimConfirmationSheet::titleText() const {
    return title_;
}

QString ReclaimConfirmationSheet::freedText() const {
    return freed_;
}

void ReclaimConfirmationSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).window);
}

} // namespace tarnwell
