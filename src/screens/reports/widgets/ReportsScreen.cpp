#include "screens/reports/widgets/ReportsScreen.h"

#include "monitoring/MemoryHistoryStore.h"
#include "screens/reports/widgets/ReportsMemoryChart.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsEvent.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

constexpr int totalsChartHeight = 168;
constexpr int modelChartHeight = 148;

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QFont digitsFont(qreal points, QFont::Weight weight = QFont::Normal) {
    return designFont(points, weight);
}

// A rounded surface behind a group of views (the card, the empty-state note).
class RoundedPanel : public QWidget {
public:
    RoundedPanel(QColor Palette::*role, qreal radius, QWidget* parent)
        : QWidget(parent), role_(role), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(path, paletteOf(this).*role_);
    }

private:
    QColor Palette::*role_;
    qreal radius_;
};

// A thin filled rectangle: the dividers between statistics and the model panel's rule.
class Rule : public QWidget {
public:
    Rule(QSize size, bool stretchesWide, QWidget* parent) : QWidget(parent) {
        if (stretchesWide) {
            setFixedHeight(size.height());
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedSize(size);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).separator);
    }
};

// A series colour dot, 8 points across.
class Dot : public QWidget {
public:
    Dot(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

// One model's chip: a capsule with its colour dot and name, drawn without button chrome.
class SeriesChip : public QAbstractButton {
public:
    SeriesChip(const ModelMemorySeries& series, QColor color, bool selected, QWidget* parent)
        : QAbstractButton(parent), color_(color), selected_(selected) {
        setText(series.displayName);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Show memory report for ") + series.displayName);
        setCheckable(true);
        setChecked(selected);
        setFocusPolicy(Qt::TabFocus);
        setFont(designFont(12, QFont::Medium));
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(10 + 8 + 6 + metrics.horizontalAdvance(text()) + 10, metrics.height() + 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = paletteOf(this);
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(path, selected_ ? withAlpha(color_, 0.18) : palette.tint);
        painter.setPen(QPen(selected_ ? withAlpha(color_, 0.55) : palette.separator, 1));
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(10, (height() - 8) / 2.0, 8, 8));
        painter.setPen(palette.text);
        painter.drawText(QRectF(24, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (showsFocusRing(this))
            paintFocusRing(painter, this, QRectF(rect()), height() / 2.0);
    }

private:
    QColor color_;
    bool selected_;
};

QColor seriesColor(const QString& id) {
    return seriesPalette()[static_cast<size_t>(seriesColorIndex(id))];
}

ReportsMemoryChart::Colors chartColors(const Palette& palette, const QColor& line, qreal fillOpacity) {
    return {line, withAlpha(line, fillOpacity), palette.separator, palette.text3, palette.text2};
}

} // namespace

ReportsScreen::ReportsScreen(MemoryHistoryStore& store, AnalyticsTracking& analytics, QWidget* parent)
    : ScreenContent(parent), store_(store), analytics_(analytics) {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Desktop scroll bars take room and draw an empty track; one shows only when the card overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The keyboard scrolls the page; the page shows when it has it.
    markFocusOf(scroll);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(18, 18, 18, 18);
    pageLayout->setSpacing(14);
    card_ = new RoundedPanel(&Palette::sunken, 9, page);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(16, 16, 16, 16);
    cardLayout_->setSpacing(14);
    pageLayout->addWidget(card_);
    pageLayout->addStretch(1);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(&store_, &MemoryHistoryStore::samplesChanged, this, &ReportsScreen::historyChanged);
    connect(&store_, &MemoryHistoryStore::seriesChanged, this, &ReportsScreen::historyChanged);
    chipIDs_.clear();
    for (const auto& series : MemoryHistoryBuilder::seriesWithData(store_.series()))
        chipIDs_.append(series.id);
    rebuild();
}

std::optional<QString> ReportsScreen::subtitleOverride() const {
    return QStringLiteral("How much memory local models have held over the last 24 hours");
}

QString ReportsScreen::headerSummary() const {
    return summary_ ? summary_->text() : QString();
}

void ReportsScreen::pressChip(const QString& modelID) {
    const auto found = store_.series().constFind(modelID);
    if (found == store_.series().constEnd())
        return;
    state_.toggleSelection(*found);
    rebuild();
}

void ReportsScreen::historyChanged() {
    QList<QString> ids;
    for (const auto& series : MemoryHistoryBuilder::seriesWithData(store_.series()))
        ids.append(series.id);
    // Only a change of the chip list may drop the pick, so a model that merely records a new
    // reading keeps its panel open.
    if (ids != chipIDs_) {
        chipIDs_ = ids;
        state_.clearStaleSelection(chipIDs_);
    }
    rebuild();
}

void ReportsScreen::showEvent(QShowEvent* event) {
    ScreenContent::showEvent(event);
    if (!event->spontaneous())
        analytics_.track(AnalyticsEvent::reportViewed(AnalyticsToken("24h")));
}

void ReportsScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        rebuild();
    ScreenContent::changeEvent(event);
}

void ReportsScreen::rebuild() {
    const Palette& palette = paletteOf(this);
    while (QLayoutItem* item = cardLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    modelChart_ = nullptr;

    const QList<MemorySample>& samples = store_.samples();
    const auto presentation = MemoryHistoryBuilder::presentation(samples);
    const auto stats = MemoryHistoryBuilder::stats(samples);

    auto* header = new QHBoxLayout;
    header->addWidget(plainLabel(QStringLiteral("Memory held by models"), designFont(13, QFont::DemiBold),
                                 palette.text, card_),
                      0, Qt::AlignBaseline);
    header->addStretch(1);
    summary_ = plainLabel(ReportsScreenState::windowSummary(stats, presentation), digitsFont(11), palette.text3, card_);
    header->addWidget(summary_, 0, Qt::AlignBaseline);
    auto* headerRow = new QWidget(card_);
    header->setContentsMargins(0, 0, 0, 0);
    headerRow->setLayout(header);
    cardLayout_->addWidget(headerRow);

    totalsChart_ = new ReportsMemoryChart(card_);
    totalsChart_->setFixedHeight(totalsChartHeight);
    totalsChart_->setColors(chartColors(palette, palette.accent, 0.12));
    totalsChart_->setHistory(samples, presentation);
    cardLayout_->addWidget(totalsChart_);

    if (const auto note = reportsEmptyNote(presentation))
        cardLayout_->addWidget(makeEmptyNote(*note));
    else if (stats)
        cardLayout_->addWidget(makeStatistics(QStringLiteral("All models"), *stats));

    const auto chips = MemoryHistoryBuilder::seriesWithData(store_.series());
    if (presentation == MemoryHistoryBuilder::Presentation::active && !chips.isEmpty())
        cardLayout_->addWidget(makeChipRow(chips));

    const auto selected = state_.selectedSeries(store_.series());
    if (selected && MemoryHistoryBuilder::hasData(selected->samples))
        cardLayout_->addWidget(makeModelPanel(*selected, seriesColor(selected->id)));

    auto* footnote = plainLabel(QStringLiteral("Recorded while Tarnwell is open and monitoring; the window keeps "
                                               "the last 24 hours. Gaps mean nothing was recorded then."),
                                designFont(11), palette.text3, card_);
    footnote->setWordWrap(true);
    cardLayout_->addWidget(footnote);
}

QWidget* ReportsScreen::makeEmptyNote(const ReportsEmptyNote& note) {
    const Palette& palette = paletteOf(this);
    auto* panel = new RoundedPanel(&Palette::tint, 10, card_);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto* symbol = new QLabel(panel);
    symbol->setFixedWidth(18);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol->setContentsMargins(0, 1, 0, 0);
    symbol->setPixmap(symbolPixmap(note.symbol, 14, palette.accent, devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(plainLabel(note.title, designFont(13, QFont::DemiBold), palette.text, panel));
    auto* text = plainLabel(note.text, designFont(12), palette.text2, panel);
    text->setWordWrap(true);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    return panel;
}

QWidget* ReportsScreen::makeStatistics(const QString& label, const MemoryHistoryBuilder::Stats& stats) {
    const Palette& palette = paletteOf(this);
    auto* block = new QWidget(card_);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(plainLabel(label, designFont(11, QFont::DemiBold), palette.text3, block));
    auto* cells = new QHBoxLayout;
    cells->setSpacing(0);
    const std::pair<QString, quint64> values[] = {{QStringLiteral("Now"), stats.latest},
                                                  {QStringLiteral("Peak"), stats.peak},
                                                  {QStringLiteral("Average"), stats.average}};
    bool first = true;
    for (const auto& [name, bytes] : values) {
        if (!first)
            cells->addWidget(new Rule(QSize(1, 28), false, block), 0, Qt::AlignVCenter);
        first = false;
        auto* cell = new QVBoxLayout;
        cell->setSpacing(3);
        cell->addWidget(plainLabel(name, designFont(11), palette.text3, block));
        QFont valueFont = digitsFont(17, QFont::DemiBold);
        valueFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
        cell->addWidget(plainLabel(reportByteText(bytes), valueFont, palette.text, block));
        cells->addLayout(cell, 1);
    }
    column->addLayout(cells);
    return block;
}

QWidget* ReportsScreen::makeChipRow(const QList<ModelMemorySeries>& chips) {
    auto* scroll = new QScrollArea(card_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The chips take the keyboard, not the strip around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* strip = new QWidget(scroll);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const ModelMemorySeries& series : chips) {
        auto* chip = new SeriesChip(series, seriesColor(series.id), state_.selectedModelID() == series.id, strip);
        const QString id = series.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] { pressChip(id); });
        row->addWidget(chip);
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    scroll->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    scroll->setFixedHeight(strip->sizeHint().height());
    return scroll;
}

QWidget* ReportsScreen::makeModelPanel(const ModelMemorySeries& series, const QColor& color) {
    const Palette& palette = paletteOf(this);
    auto* panel = new QWidget(card_);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new Rule(QSize(0, 1), true, panel));

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new Dot(color, panel), 0, Qt::AlignVCenter);
    header->addWidget(plainLabel(series.displayName, designFont(13, QFont::DemiBold), palette.text, panel));
    header->addStretch(1);
    const auto presentation = MemoryHistoryBuilder::presentation(series.samples);
    const auto stats = MemoryHistoryBuilder::stats(series.samples);
    header->addWidget(plainLabel(ReportsScreenState::windowSummary(stats, presentation), digitsFont(11),
                                 palette.text3, panel));
    column->addLayout(header);

    modelChart_ = new ReportsMemoryChart(panel);
    modelChart_->setFixedHeight(modelChartHeight);
    modelChart_->setColors(chartColors(palette, color, 0.14));
    modelChart_->setHistory(series.samples, presentation);
    column->addWidget(modelChart_);
    if (stats)
        column->addWidget(makeStatistics(QStringLiteral("This model"), *stats));
    return panel;
}

} // namespace tarnwell
