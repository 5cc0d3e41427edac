#include "screens/reports/widgets/ReportsScreen.h"

#include "monitoring/MemoryHistoryStore.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "screens/reports/widgets/ReportsMemoryChart.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsEvent.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SlimScrollBars.h"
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

// A series colour dot, 8 points across.
class SeriesDot : public QWidget {
public:
    explicit SeriesDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(8, 8); }
    void setColor(const QColor& color) {
        if (color == color_)
            return;
        color_ = color;
        update();
    }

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

// A hairline in the separator colour, half a point across: the dividers between statistics and the
// model panel's rule. The widget is a whole pixel; the line drawn in it is half a point.
class Hairline : public QWidget {
public:
    Hairline(Qt::Orientation orientation, int length, QWidget* parent) : QWidget(parent), orientation_(orientation) {
        if (orientation == Qt::Horizontal) {
            setFixedHeight(1);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedSize(1, length);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF line = orientation_ == Qt::Horizontal ? QRectF(0, 0, width(), 0.5) : QRectF(0, 0, 0.5, height());
        painter.fillRect(line, paletteOf(this).separator);
    }

private:
    Qt::Orientation orientation_;
};

// "Now", "Peak" and "Average" of a history under its label, with a hairline between neighbours.
class ReportsStatistics : public QWidget {
public:
    ReportsStatistics(const QString& label, QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(new PaletteLabel(label, designFont(11, QFont::DemiBold), &Palette::text3, false, this));
        auto* cells = new QHBoxLayout;
        cells->setSpacing(0);
        QFont valueFont = designFont(17, QFont::DemiBold);
        valueFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
        for (const QString& name : {QStringLiteral("Now"), QStringLiteral("Peak"), QStringLiteral("Average")}) {
            if (!values_.isEmpty())
                cells->addWidget(new Hairline(Qt::Vertical, 28, this), 0, Qt::AlignVCenter);
            auto* cell = new QVBoxLayout;
            cell->setSpacing(3);
            cell->addWidget(new PaletteLabel(name, designFont(11), &Palette::text3, false, this));
            auto* value = new PaletteLabel(QString(), valueFont, &Palette::text, false, this);
            cell->addWidget(value);
            values_.append(value);
            cells->addLayout(cell, 1);
        }
        column->addLayout(cells);
    }

    void setStats(const MemoryHistoryBuilder::Stats& stats) {
        const quint64 figures[] = {stats.latest, stats.peak, stats.average};
        for (qsizetype i = 0; i < values_.size(); ++i) {
            const QString text = reportByteText(figures[i]);
            if (values_[i]->text() != text)
                values_[i]->setText(text);
        }
    }

private:
    QList<PaletteLabel*> values_;
};

namespace {

constexpr int totalsChartHeight = 168;
constexpr int modelChartHeight = 148;

void showText(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

// One model's chip: a capsule with its colour dot and name, drawn without button chrome.
class SeriesChip : public QAbstractButton {
public:
    explicit SeriesChip(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setFont(designFont(12, QFont::Medium));
    }

    void setSeries(const ModelMemorySeries& series, const QColor& color, bool selected) {
        if (series.displayName != text()) {
            setText(series.displayName);
            setAccessibleName(QStringLiteral("Show memory report for ") + series.displayName);
            updateGeometry();
        }
        if (color != color_) {
            color_ = color;
            update();
        }
        // Checked says it is picked; the click itself is the screen's to answer.
        if (selected != isChecked())
            setChecked(selected);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(10 + 8 + 6 + metrics.horizontalAdvance(text()) + 10, metrics.height() + 12);
    }

protected:
    // A click toggles the pick through the screen, which sets the check mark from the state it keeps.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = paletteOf(this);
        const bool selected = isChecked();
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        const QColor fill = selected ? faded(color_, 0.18) : palette.tint;
        painter.fillPath(path, fill);
        painter.setPen(QPen(selected ? faded(color_, 0.55) : palette.separator, 1));
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(10, (height() - 8) / 2.0, 8, 8));
        painter.setPen(palette.text);
        painter.drawText(QRectF(24, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        // The chips lie on the card.
        if (showsFocusRing(this))
            paintFocusRing(painter, this, QRectF(rect()), height() / 2.0, palette.sunken, fill);
    }

private:
    QColor color_;
};

ReportsMemoryChart::Colors chartColors(const Palette& palette, const QColor& line, qreal fillOpacity) {
    return {line, faded(line, fillOpacity), palette.separator, palette.text3, palette.text2};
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
    drawScrollBarsInPalette(scroll);
    // The keyboard scrolls the page; the page shows when it has it.
    markFocusOf(scroll);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(18, 18, 18, 18);
    pageLayout->setSpacing(14);
    auto* card = new RoundedSurface(9, &Palette::sunken, page);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(14);
    pageLayout->addWidget(card);
    pageLayout->addStretch(1);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    auto* headerRow = new QWidget(card);
    auto* header = new QHBoxLayout(headerRow);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new PaletteLabel(QStringLiteral("Memory held by models"), designFont(13, QFont::DemiBold),
                                       &Palette::text, false, headerRow),
                      0, Qt::AlignBaseline);
    header->addStretch(1);
    summary_ = new PaletteLabel(QString(), designFont(11), &Palette::text3, false, headerRow);
    header->addWidget(summary_, 0, Qt::AlignBaseline);
    cardLayout->addWidget(headerRow);

    totalsChart_ = new ReportsMemoryChart(card);
    totalsChart_->setFixedHeight(totalsChartHeight);
    cardLayout->addWidget(totalsChart_);
    emptyNote_ = makeEmptyNote();
    cardLayout->addWidget(emptyNote_);
    totals_ = new ReportsStatistics(QStringLiteral("All models"), card);
    cardLayout->addWidget(totals_);
    chipRow_ = makeChipRow();
    cardLayout->addWidget(chipRow_);
    modelPanel_ = makeModelPanel();
    cardLayout->addWidget(modelPanel_);
    auto* footnote = new PaletteLabel(QStringLiteral("Recorded while Tarnwell is open and monitoring; the window "
                                                     "keeps the last 24 hours. Gaps mean nothing was recorded then."),
                                      designFont(11), &Palette::text3, true, card);
    fitLabelToItsLines(footnote);
    cardLayout->addWidget(footnote);

    connect(&store_, &MemoryHistoryStore::samplesChanged, this, &ReportsScreen::historyChanged);
    connect(&store_, &MemoryHistoryStore::seriesChanged, this, &ReportsScreen::historyChanged);
    for (const auto& series : MemoryHistoryBuilder::seriesWithData(store_.series()))
        chipIDs_.append(series.id);
    refresh();
}

std::optional<QString> ReportsScreen::subtitleOverride() const {
    return QStringLiteral("How much memory local models have held over the last 24 hours");
}

QString ReportsScreen::headerSummary() const {
    return summary_->text();
}

bool ReportsScreen::showsModelPanel() const {
    return !modelPanel_->isHidden();
}

void ReportsScreen::pressChip(const QString& modelID) {
    const auto found = store_.series().constFind(modelID);
    if (found == store_.series().constEnd())
        return;
    state_.toggleSelection(*found);
    refresh();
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
    refresh();
}

void ReportsScreen::showEvent(QShowEvent* event) {
    ScreenContent::showEvent(event);
    if (!event->spontaneous())
        analytics_.track(AnalyticsEvent::reportViewed(AnalyticsToken("24h")));
}

void ReportsScreen::changeEvent(QEvent* event) {
    // The charts take their colours from the scheme.
    if (event->type() == QEvent::PaletteChange && modelPanel_)
        refresh();
    ScreenContent::changeEvent(event);
}

void ReportsScreen::refresh() {
    const Palette& palette = paletteOf(this);
    const QList<MemorySample>& samples = store_.samples();
    const auto presentation = MemoryHistoryBuilder::presentation(samples);
    const auto stats = MemoryHistoryBuilder::stats(samples);

    showText(summary_, ReportsScreenState::windowSummary(stats, presentation));
    totalsChart_->setColors(chartColors(palette, palette.accent, 0.12));
    totalsChart_->setHistory(samples, presentation);

    const std::optional<ReportsEmptyNote> note = reportsEmptyNote(presentation);
    if (note) {
        const QString symbolKey = note->symbol + palette.accent.name();
        if (symbolKey != emptySymbolName_) {
            emptySymbol_->setPixmap(symbolPixmap(note->symbol, 14, palette.accent, devicePixelRatioF()));
            emptySymbolName_ = symbolKey;
        }
        showText(emptyTitle_, note->title);
        showText(emptyText_, note->text);
    }
    emptyNote_->setVisible(note.has_value());
    if (!note && stats)
        totals_->setStats(*stats);
    totals_->setVisible(!note && stats);

    const auto chips = MemoryHistoryBuilder::seriesWithData(store_.series());
    QStringList ids;
    for (const ModelMemorySeries& series : chips)
        ids.append(series.id);
    const QHash<QString, int> colorIndices = chipColorIndices(ids);
    const auto seriesColor = [&](const QString& id) {
        return seriesPalette()[static_cast<size_t>(colorIndices.value(id, seriesColorIndex(id)))];
    };
    chips_->setKeys(ids, [this](const QString& id) -> QWidget* {
        auto* chip = new SeriesChip(chipRow_);
        connect(chip, &QAbstractButton::clicked, this, [this, id] { pressChip(id); });
        return chip;
    });
    for (const ModelMemorySeries& series : chips)
        static_cast<SeriesChip*>(chips_->widget(series.id))
            ->setSeries(series, seriesColor(series.id), state_.selectedModelID() == series.id);
    chipRow_->setVisible(presentation == MemoryHistoryBuilder::Presentation::active && !chips.isEmpty());

    const auto selected = state_.selectedSeries(store_.series());
    const bool showsPanel = selected && MemoryHistoryBuilder::hasData(selected->samples);
    if (showsPanel) {
        const QColor color = seriesColor(selected->id);
        const auto modelPresentation = MemoryHistoryBuilder::presentation(selected->samples);
        const auto modelStats = MemoryHistoryBuilder::stats(selected->samples);
        modelDot_->setColor(color);
        showText(modelName_, selected->displayName);
        showText(modelSummary_, ReportsScreenState::windowSummary(modelStats, modelPresentation));
        modelChart_->setColors(chartColors(palette, color, 0.14));
        modelChart_->setHistory(selected->samples, modelPresentation);
        if (modelStats)
            modelStats_->setStats(*modelStats);
        modelStats_->setVisible(modelStats.has_value());
    }
    modelPanel_->setVisible(showsPanel);
}

QWidget* ReportsScreen::makeEmptyNote() {
    auto* panel = new RoundedSurface(10, &Palette::tint);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    emptySymbol_ = new QLabel(panel);
    emptySymbol_->setFixedWidth(18);
    emptySymbol_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    emptySymbol_->setContentsMargins(0, 1, 0, 0);
    row->addWidget(emptySymbol_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    emptyTitle_ = new PaletteLabel(QString(), designFont(13, QFont::DemiBold), &Palette::text, false, panel);
    texts->addWidget(emptyTitle_);
    emptyText_ = new PaletteLabel(QString(), designFont(12), &Palette::text2, true, panel);
    fitLabelToItsLines(emptyText_);
    texts->addWidget(emptyText_);
    row->addLayout(texts, 1);
    return panel;
}

QWidget* ReportsScreen::makeChipRow() {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    drawScrollBarsInPalette(scroll);
    scroll->setWidgetResizable(true);
    // The chips take the keyboard, not the strip around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* strip = new QWidget(scroll);
    chipLayout_ = new QHBoxLayout(strip);
    chipLayout_->setContentsMargins(0, 0, 0, 0);
    chipLayout_->setSpacing(8);
    chipLayout_->addStretch(1);
    chips_.emplace(chipLayout_);
    scroll->setWidget(strip);
    scroll->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    // A chip's height, whatever its name.
    const QFontMetrics metrics(designFont(12, QFont::Medium));
    scroll->setFixedHeight(metrics.height() + 12);
    return scroll;
}

QWidget* ReportsScreen::makeModelPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new Hairline(Qt::Horizontal, 0, panel));

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    modelDot_ = new SeriesDot(panel);
    header->addWidget(modelDot_, 0, Qt::AlignVCenter);
    modelName_ = new PaletteLabel(QString(), designFont(13, QFont::DemiBold), &Palette::text, false, panel);
    header->addWidget(modelName_);
    header->addStretch(1);
    modelSummary_ = new PaletteLabel(QString(), designFont(11), &Palette::text3, false, panel);
    header->addWidget(modelSummary_);
    column->addLayout(header);

    modelChart_ = new ReportsMemoryChart(panel);
    modelChart_->setFixedHeight(modelChartHeight);
    column->addWidget(modelChart_);
    modelStats_ = new ReportsStatistics(QStringLiteral("This model"), panel);
    column->addWidget(modelStats_);
    panel->hide();
    return panel;
}

} // namespace tarnwell
