#include "screens/reclaim/widgets/ReclaimConfirmationSheet.h"

#include "screens/kit/widgets/InspectorPieces.h"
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

// A symbol beside a wrapping sentence on a rounded surface: the rating note and the loaded warning. The
// sentence is as tall as its lines at the width it gets and starts at the top of its label, so the
// symbol stands level with its first line.
QWidget* noteBox(QWidget* parent, const QString& symbol, PaletteRole symbolRole, PaletteRole fill, qreal opacity,
                 PaletteLabel*& text) {
    auto* box = new ReclaimSurface(7, fill, opacity, false, parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto* iconHolder = new QVBoxLayout;
    iconHolder->setContentsMargins(0, 1, 0, 0);
    iconHolder->addWidget(new SymbolIcon(symbol, 12, symbolRole, box));
    iconHolder->addStretch(1);
    row->addLayout(iconHolder);
    text = new PaletteLabel(QString(), designFont(12), &Palette::text2, true, box);
    fitLabelToItsLines(text);
    row->addWidget(text, 1);
    return box;
}

// One candidate: its name with the rating badge and the Loaded tag, the owner, the other applications,
// the reasons, the path (which can be copied) and the size. Updated in place while it is listed.
class CandidateLine : public QWidget {
public:
    explicit CandidateLine(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(6);
        name_ = new LineText(QString(), designFont(13, QFont::DemiBold), &Palette::text, Qt::ElideMiddle, this);
        nameLine->addWidget(name_);
        badge_ = new ReclaimConfidenceBadge(ReclaimConfidence(), true, this);
        nameLine->addWidget(badge_, 0, Qt::AlignVCenter);
        loaded_ = new CapsuleBadge(reclaimtexts::loadedTag, designFont(10, QFont::DemiBold), &Palette::warn,
                                   &Palette::warnDot, 0.18, 6, 1, this);
        nameLine->addWidget(loaded_, 0, Qt::AlignVCenter);
        nameLine->addStretch(1);
        column->addLayout(nameLine);
        // Wrapping as needed; a few lines hold any owner and the apps beside it.
        owner_ = new ClampedText(QString(), designFont(11), &Palette::text3, 4, Qt::ElideRight, false, this);
        column->addWidget(owner_);
        also_ = new ClampedText(QString(), designFont(11), &Palette::text3, 4, Qt::ElideRight, false, this);
        column->addWidget(also_);
        reasons_ = new ReclaimConfidenceReasons(ReclaimConfidence(), 2, this);
        column->addWidget(reasons_);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        path_ = new ClampedText(QString(), mono, &Palette::text3, 2, Qt::ElideMiddle, true, this);
        path_->setObjectName(QStringLiteral("path"));
        path_->setCopyable(true);
        column->addWidget(path_);
        row->addLayout(column, 1);
        size_ = new LineText(QString(), designFont(12), &Palette::text3, Qt::ElideNone, this);
        size_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(size_, 0, Qt::AlignTop);
    }

    void setCandidate(const ReclaimCandidate& candidate) {
        name_->setText(candidate.model.name);
        name_->setToolTip(candidate.model.name);
        badge_->setConfidence(candidate.confidence, true);
        loaded_->setVisible(candidate.model.isLoaded);
        owner_->setText(reclaimtexts::ownerLine(candidate));
        also_->setText(reclaimtexts::alsoUsedLine(candidate).value_or(QString()));
        reasons_->setConfidence(candidate.confidence);
        path_->setText(reclaimtexts::pathText(candidate.model));
        size_->setText(reclaimtexts::sizeText(candidate.model));
        size_->setRole(reclaimtexts::sizeRole(candidate.model));
    }

private:
    LineText* name_;
    ReclaimConfidenceBadge* badge_;
    CapsuleBadge* loaded_;
    ClampedText* owner_;
    ClampedText* also_;
    ReclaimConfidenceReasons* reasons_;
    ClampedText* path_;
    LineText* size_;
};

void showText(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

} // namespace

ReclaimConfirmationSheet::ReclaimConfirmationSheet(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Move to Trash"));
    setWindowModality(Qt::WindowModal);
    setModal(true);
    setFixedWidth(sheetWidth);
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSizeConstraint(QLayout::SetFixedSize);
    auto* content = new QWidget(this);
    content->setFixedWidth(sheetWidth);
    body->addWidget(content);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    title_ = new PaletteLabel(QString(), designFont(15, QFont::DemiBold), &Palette::text, false, content);
    header->addWidget(title_);
    header->addWidget(new PaletteLabel(reclaimtexts::filesMoveNote, designFont(12), &Palette::text3, true, content));
    stack->addLayout(header);

    summaryBox_ = noteBox(content, QStringLiteral("info.circle.fill"), &Palette::text3, &Palette::sunken, 1.0,
                          summaryText_);
    stack->addWidget(summaryBox_);
    loadedBox_ = noteBox(content, QStringLiteral("exclamationmark.triangle.fill"), &Palette::warn, &Palette::warnDot,
                         0.14, loadedText_);
    stack->addWidget(loadedBox_);

    auto* listSurface = new ReclaimSurface(9, &Palette::sunken, 1.0, true, content);
    auto* surfaceLayout = new QVBoxLayout(listSurface);
    surfaceLayout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(listSurface);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    drawScrollBarInPalette(scroll_->verticalScrollBar());
    markFocusOf(scroll_, 9);
    linesHolder_ = new QWidget(scroll_);
    linesLayout_ = new QVBoxLayout(linesHolder_);
    linesLayout_->setContentsMargins(0, 0, 0, 0);
    linesLayout_->setSpacing(0);
    linesLayout_->addStretch(1);
    lines_.emplace(linesLayout_);
    scroll_->setWidget(linesHolder_);
    // setWidget fills the widget's background; the list shows the rounded surface behind it.
    linesHolder_->setAutoFillBackground(false);
    surfaceLayout->addWidget(scroll_);
    stack->addWidget(listSurface);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    freed_ = new PaletteLabel(QString(), designFont(12, QFont::Medium), &Palette::text2, false, content);
    actions->addWidget(freed_);
    actions->addStretch(1);
    actions->addSpacing(12);
    cancel_ = new ReclaimButton(ReclaimButton::Style::secondary, reclaimtexts::cancelTitle, {}, 14, content);
    confirm_ = new ReclaimButton(ReclaimButton::Style::primary, reclaimtexts::confirmTitle, QStringLiteral("trash"), 14,
                                 content);
    actions->addWidget(cancel_);
    actions->addWidget(confirm_);
    stack->addLayout(actions);
    connect(cancel_, &QAbstractButton::clicked, this, &ReclaimConfirmationSheet::cancelPressed);
    connect(confirm_, &QAbstractButton::clicked, this, [this] {
        if (confirm_->isEnabled())
            Q_EMIT confirmPressed();
    });
    setContent({}, 0, false);
}

void ReclaimConfirmationSheet::setContent(const QList<ReclaimCandidate>& candidates, quint64 totalBytes, bool isWorking) {
    showText(title_, reclaimtexts::sheetTitle(candidates.size()));

    summaryNote_ = reclaimtexts::reclaimConfidenceSummary(candidates);
    if (summaryNote_)
        showText(summaryText_, *summaryNote_);
    summaryBox_->setVisible(summaryNote_.has_value());
    loadedWarning_ = reclaimtexts::loadedWarning(candidates);
    if (loadedWarning_)
        showText(loadedText_, *loadedWarning_);
    loadedBox_->setVisible(loadedWarning_.has_value());

    QStringList ids;
    for (const ReclaimCandidate& candidate : candidates)
        ids.append(candidate.id);
    lines_->setKeys(ids, [this](const QString&) -> QWidget* { return new CandidateLine(linesHolder_); });
    for (const ReclaimCandidate& candidate : candidates)
        static_cast<CandidateLine*>(lines_->widget(candidate.id))->setCandidate(candidate);
    fitListHeight();

    showText(freed_, reclaimtexts::freedText(totalBytes));
    confirm_->setEnabled(!isWorking);
}

void ReclaimConfirmationSheet::fitListHeight() {
    // As tall as the lines need, up to the most the list may take; beyond that it scrolls.
    const int listWidth = sheetWidth - 40;
    // A line's texts may have come or gone since its layout last ran; lay each out again before asking
    // how tall it is, or a text that just appeared would not be counted.
    for (const QString& id : lines_->keys()) {
        if (QLayout* line = lines_->widget(id)->layout()) {
            line->invalidate();
            line->activate();
        }
    }
    linesLayout_->invalidate();
    linesLayout_->activate();
    const int natural = linesLayout_->hasHeightForWidth() ? linesLayout_->totalHeightForWidth(listWidth)
                                                          : linesHolder_->sizeHint().height();
    const int height = std::min(natural, listMaxHeight);
    if (height != scroll_->height() || scroll_->minimumHeight() != height)
        scroll_->setFixedHeight(height);
}

QString ReclaimConfirmationSheet::titleText() const {
    return title_->text();
}

QString ReclaimConfirmationSheet::freedText() const {
    return freed_->text();
}

void ReclaimConfirmationSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each time it opens the keyboard starts on Cancel, the safe answer, so Space on a sheet just opened
    // moves nothing. Samples while it is open leave the focus where the user put it.
    cancel_->setFocus(Qt::OtherFocusReason);
}

void ReclaimConfirmationSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).window);
}

} // namespace tarnwell
