#include "screens/models/widgets/ModelsInspector.h"

#include "platform/Clock.h"
#include "screens/kit/OwnerAttribution.h"
#include "screens/kit/widgets/InspectorPieces.h"
#include "screens/models/ModelsInspectorState.h"
#include "screens/kit/widgets/TablePainting.h"
#include "telemetry/privacy/UrlOpener.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SlimScrollBars.h"
#include "ui/widgets/SymbolImage.h"

#include <QAbstractButton>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wraps = false) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wraps);
    setLabelColor(label, color);
    return label;
}

QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setPixmap(symbolPixmap(symbol, size, color, parent->devicePixelRatioF()));
    return label;
}

// A full-width button on a sunken rounded card: a symbol and a title, centred.
class CardButton : public QAbstractButton {
public:
    CardButton(QString symbol, const QString& title, QWidget* parent) : QAbstractButton(parent), symbol_(std::move(symbol)) {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(designFont(13, QFont::Medium));
        return {metrics.horizontalAdvance(text()) + 17 + 24, metrics.height() + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = paletteOf(this);
        painter.setOpacity(isEnabled() ? 1.0 : 0.6);
        const QRectF card = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QPainterPath path;
        path.addRoundedRect(card, 7, 7);
        painter.fillPath(path, palette.sunken);
        painter.setPen(QPen(faded(palette.controlBorder, 0.5), 0.5));
        painter.drawPath(path);
        const QFont font = designFont(13, QFont::Medium);
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
        const qreal start = (width() - (11 + 6 + textWidth)) / 2;
        drawSymbol(painter, symbol_, QRectF(start, 0, 11, height()), 11, palette.text, devicePixelRatioF());
        painter.setFont(font);
        painter.setPen(palette.text);
        painter.drawText(QRectF(start + 17, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (showsFocusRing(this))
            paintFocusRing(painter, this, QRectF(rect()), 7, palette.window, palette.sunken);
    }

private:
    QString symbol_;
};

// The loaded dot and the last-use sentence on a sunken card.
class StatusCard : public QWidget {
public:
    StatusCard(bool loaded, const QString& text, const QColor& textColor, QWidget* parent)
        : QWidget(parent), loaded_(loaded) {
        auto* row = new QHBoxLayout(this);
        // The dot's 8 points and the spacing of 8 after it lie in the left margin; the card paints the dot.
        row->setContentsMargins(12 + 8 + 8, 10, 12, 10);
        label_ = textLabel(text, designFont(12.5), textColor, this, true);
        row->addWidget(label_, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = paletteOf(this);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(card, palette.sunken);
        painter.setPen(Qt::NoPen);
        painter.setBrush(loaded_ ? palette.okDot : faded(palette.text3, 0.4));
        painter.drawEllipse(QRectF(12, height() / 2.0 - 4, 8, 8));
    }

private:
    bool loaded_;
    QLabel* label_;
};

QLabel* sectionLabel(const QString& text, const Palette& palette, QWidget* parent) {
    return textLabel(text, designFont(11, QFont::DemiBold), palette.text3, parent);
}

QWidget* detailRow(const QString& label, const QString& value, const Palette& palette, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textLabel(label, designFont(12), palette.text2, row));
    layout->addStretch(1);
    layout->addWidget(textLabel(value, designFont(12), palette.text, row));
    return row;
}

// A path on at most two lines, its middle left out when it needs more.
QString twoLinePath(const QString& path, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(path) <= 2 * width)
        return path;
    return metrics.elidedText(path, Qt::ElideMiddle, 2 * width - metrics.averageCharWidth() * 2);
}

} // namespace

ModelsInspector::ModelsInspector(ModelActionService& actions, AnalyticsTracking& analytics, const Clock& clock,
                                 UrlOpener& urlOpener, QWidget* parent)
    : QWidget(parent), clock_(clock), urlOpener_(urlOpener), state_(new ModelsInspectorState(actions, analytics, this)),
      stack_(new QStackedLayout(this)), empty_(new QWidget(this)), scroll_(new QScrollArea(this)) {
    setFixedWidth(paneWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(24, 24, 24, 24);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch(1);
    stack_->addWidget(empty_);

    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // The keyboard scrolls a long pane; the pane shows when it has it.
    markFocusOf(scroll_);
    drawScrollBarsInPalette(scroll_);
    stack_->addWidget(scroll_);

    connect(state_, &ModelsInspectorState::rowChanged, this, &ModelsInspector::rebuild);
    connect(state_, &ModelsInspectorState::lastOutcomeChanged, this, &ModelsInspector::rebuild);
    connect(state_, &ModelsInspectorState::isWorkingChanged, this, &ModelsInspector::rebuild);
    rebuild();
}

ModelsInspector::~ModelsInspector() = default;

void ModelsInspector::setRow(const std::optional<ModelRow>& row) {
    state_->setRow(row);
}

bool ModelsInspector::showsDetail() const {
    return stack_->currentWidget() == scroll_;
}

QStringList ModelsInspector::shownTexts() const {
    QStringList texts;
    QWidget* shown = showsDetail() ? detail_ : empty_;
    if (!shown)
        return texts;
    for (QWidget* child : shown->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty())
            texts.append(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(child))
            texts.append(button->text());
    }
    return texts;
}

void ModelsInspector::pressReveal() {
    state_->reveal();
}

void ModelsInspector::rebuild() {
    const Palette& palette = paletteOf(this);
    // The empty state: its symbol, title and hint.
    auto* emptyLayout = static_cast<QVBoxLayout*>(empty_->layout());
    while (emptyLayout->count() > 0) {
        QLayoutItem* item = emptyLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(symbolLabel(QStringLiteral("sidebar.right"), 26, palette.text3, empty_), 0, Qt::AlignHCenter);
    emptyLayout->addWidget(textLabel(ModelsInspectorContent::emptyTitle, designFont(13, QFont::DemiBold), palette.text2, empty_),
                           0, Qt::AlignHCenter);
    auto* hint = textLabel(ModelsInspectorContent::emptyDetail, designFont(12), palette.text3, empty_, true);
    hint->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(hint);
    emptyLayout->addStretch(1);

    const std::optional<ModelRow>& row = state_->row();
    if (!row) {
        stack_->setCurrentWidget(empty_);
        return;
    }

    // A new outcome or a fresh sample of the same model keeps the place; another model starts at the top.
    const int scrollPosition = row->id == shownID_ ? scroll_->verticalScrollBar()->value() : 0;
    shownID_ = row->id;
    const ModelsInspectorContent content = ModelsInspectorContent::make(*row, clock_.now());
    auto* detail = new QWidget;
    detail->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);
    const int textWidth = paneWidth - 36;

    // Header: the name, which the user can select and copy, and the summary line.
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    // The same title as the Activity inspector's: wrapped within the pane, whole, the full name as tooltip.
    PaletteLabel* name = makeInspectorTitle(content.name);
    header->addWidget(name);
    header->addWidget(textLabel(content.subtitleText, designFont(12), palette.text2, detail, true));
    column->addLayout(header);

    // The reveal button and the outcome of the last reveal.
    auto* action = new QVBoxLayout;
    action->setSpacing(8);
    auto* reveal = new CardButton(QStringLiteral("folder"), ModelsInspectorContent::revealTitle, detail);
    reveal->setEnabled(!state_->isWorking());
    connect(reveal, &QAbstractButton::clicked, this, &ModelsInspector::pressReveal);
    action->addWidget(reveal);
    if (const auto& outcome = state_->lastOutcome()) {
        const ModelsOutcomePresentation shown = ModelsOutcomePresentation::make(*outcome);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 2, 0, 0);
        line->setSpacing(6);
        auto* symbol = symbolLabel(shown.symbol, 11, palette.text3, detail);
        symbol->setContentsMargins(0, 1, 0, 0);
        line->addWidget(symbol, 0, Qt::AlignTop);
        line->addWidget(textLabel(shown.message, designFont(12), palette.*shown.messageColor, detail, true), 1);
        action->addLayout(line);
    }
    column->addLayout(action);

    column->addWidget(new StatusCard(content.isLoaded, content.lastUse, palette.text2, detail));

    // Who owns the model.
    auto* owner = new QVBoxLayout;
    owner->setSpacing(6);
    owner->addWidget(sectionLabel(ModelsInspectorContent::ownerSectionTitle, palette, detail));
    for (const OwnerAttribution::Line& line : content.owner.lines) {
        const OwnerAttribution::LineLook look = OwnerAttribution::lookOf(line.style);
        owner->addWidget(textLabel(line.text, designFont(look.points, look.weight), palette.*look.color, detail, true));
    }
    if (content.owner.supportButtonTitle) {
        auto* ask = new QPushButton(*content.owner.supportButtonTitle, detail);
        ask->setFont(designFont(12));
        owner->addSpacing(2);
        owner->addWidget(ask, 0, Qt::AlignLeft);
        connect(ask, &QPushButton::clicked, this, &ModelsInspector::requestSupport);
    }
    column->addLayout(owner);

    // The files on disk.
    if (content.showsDiskSection) {
        auto* disk = new QVBoxLayout;
        disk->setSpacing(6);
        disk->addWidget(sectionLabel(ModelsInspectorContent::diskSectionTitle, palette, detail));
        if (content.sizeText)
            disk->addWidget(detailRow(QStringLiteral("Size"), *content.sizeText, palette, detail));
        disk->addWidget(detailRow(QStringLiteral("Format"), content.formatText, palette, detail));
        if (content.path) {
            QFont pathFont = designFont(11);
            pathFont.setFamilies({QStringLiteral("monospace")});
            pathFont.setStyleHint(QFont::Monospace);
            auto* path = textLabel(twoLinePath(*content.path, pathFont, textWidth), pathFont, palette.text3, detail, true);
            path->setWordWrap(true);
            path->setTextInteractionFlags(Qt::TextSelectableByMouse);
            path->setToolTip(*content.path);
            disk->addWidget(path);
        }
        column->addLayout(disk);
    }
    column->addStretch(1);

    scroll_->setWidget(detail); // deletes the previous detail view
    // The pane paints its own background; the scroll area would fill the view with the Qt palette's.
    detail->setAutoFillBackground(false);
    detail_ = detail;
    scroll_->verticalScrollBar()->setValue(scrollPosition);
    stack_->setCurrentWidget(scroll_);
}

void ModelsInspector::requestSupport() {
    const std::optional<ModelRow>& row = state_->row();
    if (!row || !row->model.ownerGuess)
        return;
    // The same request as the Activity inspector's, so support sees one form from either screen.
    if (const auto url = supportRequestURL(*row->model.ownerGuess, row->model, QDir::homePath()))
        urlOpener_.open(*url);
}

void ModelsInspector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Palette& palette = paletteOf(this);
    painter.fillRect(rect(), palette.window);
    painter.fillRect(QRectF(0, 0, 0.5, height()), palette.separator);
}

void ModelsInspector::changeEvent(QEvent* event) {
    // Later, not now: the change is being announced to the very children a rebuild replaces.
    if (event->type() == QEvent::PaletteChange && !rebuildPending_) {
        rebuildPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                rebuildPending_ = false;
                rebuild();
            },
            Qt::QueuedConnection);
    }
    QWidget::changeEvent(event);
}

} // namespace tarnwell
