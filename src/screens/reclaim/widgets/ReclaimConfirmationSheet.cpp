#include "screens/reclaim/widgets/ReclaimConfirmationSheet.h"

#include "platform/Async.h"
#include "screens/kit/widgets/InspectorPieces.h"
#include "screens/reclaim/ReclaimTexts.h"
#include "screens/reclaim/widgets/ReclaimViews.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/KeyedWidgets.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SlimScrollBars.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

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

// Forgets what `layout` and the layouts inside it worked out: a text that changed on a piece of a nested
// layout tells only the outermost one.
void invalidateWhole(QLayout* layout) {
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (QLayout* inner = item->layout())
            invalidateWhole(inner);
        else
            item->invalidate();
    }
    layout->invalidate();
}

} // namespace

// One candidate: its name with the rating badge and the Loaded tag, the owner, the other applications,
// the reasons, the path (which can be copied) and the size. Updated in place while it is listed.
class ConfirmationLine : public QWidget {
public:
    explicit ConfirmationLine(QWidget* parent) : QWidget(parent) {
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

// The candidates' lines, built only for those in view or near it: Move to Trash over thousands of
// candidates must not build a line for each. A line is as tall as its texts need at the list's width:
// worked out once for each kind of line (owner, other applications and reasons) and made exact when
// the line is built. Lines stay with their candidates across updates, and a line the user holds stays.
class CandidateLineList : public QWidget {
public:
    CandidateLineList(QScrollArea* area, QWidget* parent) : QWidget(parent), area_(area), tops_{0} {
        setAutoFillBackground(false);
        connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateShownLines(); });
        area_->viewport()->installEventFilter(this);
        measuring_ = new ConfirmationLine(this);
        measuring_->hide();
    }

    void setCandidates(const QList<ReclaimCandidate>& candidates) {
        releaseOnWorker(std::exchange(candidates_, candidates));
        const QHash<QString, qsizetype> previousIndex = std::exchange(indexOfID_, {});
        const QList<int> previousHeights = std::exchange(heights_, {});
        const QStringList previousKinds = std::exchange(kinds_, {});
        indexOfID_.reserve(candidates_.size());
        kinds_.reserve(candidates_.size());
        heights_.reserve(candidates_.size());
        for (qsizetype i = 0; i < candidates_.size(); ++i) {
            const ReclaimCandidate& candidate = candidates_.at(i);
            indexOfID_.insert(candidate.id, i);
            const auto before = previousIndex.constFind(candidate.id);
            if (before != previousIndex.cend()) {
                // A candidate listed before keeps its height until its line, if built, is measured again
                // (a new figure seldom changes it, and the list does not jump under the user meanwhile);
                // comparing thousands of candidates would cost more than measuring the lines in view.
                kinds_.append(previousKinds.at(*before));
                heights_.append(previousHeights.at(*before));
            } else {
                kinds_.append(kindOf(candidate));
                heights_.append(estimatedHeight(candidate, kinds_.last()));
            }
        }
        exact_ = QList<bool>(candidates_.size(), false);
        layOut();
    }

    qsizetype count() const { return candidates_.size(); }
    QWidget* line(const QString& id) const { return built_.value(id); }
    int totalHeight() const { return tops_.last(); }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            updateShownLines();
            break;
        case QEvent::StyleChange:
        case QEvent::FontChange:
            // Texts may now be of another size: every height is worked out again.
            estimateEveryHeight();
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == area_->viewport() && event->type() == QEvent::Resize)
            updateShownLines();
        return QWidget::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (event->oldSize().width() != width()) {
            estimateEveryHeight();
            return;
        }
        updateShownLines();
    }

private:
    // Before the sheet is first shown the list has no width of its own yet: the lines are as wide as the
    // sheet's list then.
    int lineWidth() const {
        return isVisible() ? width() : ReclaimConfirmationSheet::sheetWidth - 40;
    }

    int measuredHeight(ConfirmationLine* line) const {
        // Measured as it will be shown: the style's polish changes some pieces' sizes, and a nested
        // layout keeps the height it last worked out for a width until it is told otherwise.
        line->ensurePolished();
        QLayout* layout = line->layout();
        invalidateWhole(layout);
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(lineWidth()) : layout->totalSizeHint().height();
    }

    // Lines of one kind (the same owner, other applications and reasons) are about as tall. Told apart by
    // what those texts are made from, which thousands of candidates reach faster than the texts.
    static QString kindOf(const ReclaimCandidate& candidate) {
        const QChar separator(0x1f);
        return candidate.ownerAppName.value_or(QString()) + separator +
               candidate.confidence.dependentAppNames.join(separator) + separator + separator +
               candidate.confidence.reasons.join(separator);
    }

    void estimateEveryHeight() {
        estimates_.clear();
        exact_.fill(false);
        for (qsizetype i = 0; i < candidates_.size(); ++i)
            heights_[i] = estimatedHeight(candidates_.at(i), kinds_.at(i));
        layOut();
    }

    int estimatedHeight(const ReclaimCandidate& candidate, const QString& key) {
        const auto known = estimates_.constFind(key);
        if (known != estimates_.cend())
            return *known;
        measuring_->setCandidate(candidate);
        const int height = measuredHeight(measuring_);
        estimates_.insert(key, height);
        return height;
    }

    void layOut() {
        tops_.resize(heights_.size() + 1);
        tops_[0] = 0;
        for (qsizetype i = 0; i < heights_.size(); ++i)
            tops_[i + 1] = tops_[i] + heights_[i];
        if (height() != tops_.last() || minimumHeight() != tops_.last())
            setFixedHeight(tops_.last());
        updateShownLines();
    }

    // Builds the lines in view or near it, moves lines that left it to candidates that came into it, and
    // retires the rest. A built line whose exact height differs from the one worked out moves the lines
    // below it.
    void updateShownLines() {
        QSet<qsizetype> wanted;
        if (isVisible()) {
            QWidget* viewport = area_->viewport();
            wanted = rowsNearView(tops_, QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size()));
        }
        ReusableRows<ConfirmationLine> lines(built_, indexOfID_, std::move(wanted));
        bool moved = false;
        for (const qsizetype index : lines.order()) {
            const ReclaimCandidate& candidate = candidates_.at(index);
            ConfirmationLine* line = lines.rowFor(candidate.id, [this] { return new ConfirmationLine(this); });
            line->setCandidate(candidate);
            invalidateWhole(line->layout());
            if (!exact_.at(index)) {
                exact_[index] = true;
                measuring_->setCandidate(candidate);
                const int height = measuredHeight(measuring_);
                if (height != heights_.at(index)) {
                    heights_[index] = height;
                    moved = true;
                }
            }
        }
        built_ = lines.finish();
        if (moved) {
            // The exact heights of the lines just built: the lines below them, and the list's height, move.
            layOut();
            return;
        }
        for (const qsizetype index : lines.order()) {
            ConfirmationLine* line = built_.value(candidates_.at(index).id);
            line->setGeometry(0, tops_.at(index), width(), heights_.at(index));
            if (line->isHidden())
                line->show();
        }
    }

    QScrollArea* area_;
    ConfirmationLine* measuring_ = nullptr;
    QList<ReclaimCandidate> candidates_;
    QHash<QString, qsizetype> indexOfID_;
    QStringList kinds_;
    QList<int> heights_;
    // Whether a line's height was measured on the line itself, rather than on one of its kind.
    QList<bool> exact_;
    // Where each line starts, and the whole height last.
    QList<int> tops_;
    QHash<QString, int> estimates_;
    QHash<QString, ConfirmationLine*> built_;
};

namespace {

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
    drawScrollBarsInPalette(scroll_);
    markFocusOf(scroll_, 9, &Palette::sunken);
    lines_ = new CandidateLineList(scroll_, scroll_);
    scroll_->setWidget(lines_);
    // setWidget fills the widget's background; the list shows the rounded surface behind it.
    lines_->setAutoFillBackground(false);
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

    lines_->setCandidates(candidates);
    fitListHeight();

    showText(freed_, reclaimtexts::freedText(totalBytes));
    confirm_->setEnabled(!isWorking);
}

void ReclaimConfirmationSheet::fitListHeight() {
    // As tall as the lines need, up to the most the list may take; beyond that it scrolls.
    const int height = std::min(lines_->totalHeight(), listMaxHeight);
    if (height != scroll_->height() || scroll_->minimumHeight() != height)
        scroll_->setFixedHeight(height);
}

int ReclaimConfirmationSheet::candidateLineCount() const {
    return int(lines_->count());
}

QWidget* ReclaimConfirmationSheet::candidateLine(const QString& id) const {
    return lines_->line(id);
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
