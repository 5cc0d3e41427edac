/*
 * Fills the strip of summary tiles and the footer from plain value structs, and draws the button
 * that pauses sampling. Strip and footer work alike: the constructor builds the child widgets
 * once, the setter returns early when the new values equal the stored ones, and otherwise apply()
 * copies the stored ones into the labels. Both constructors end in apply(), so default values show
 * until the first setter call. The button keeps a single flag, from which its words, symbol and
 * colours follow.
 */
#include "screens/activity/widgets/ActivityStatusViews.h"

#include "screens/kit/widgets/ViewPieces.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/InfoTipButton.h"
#include "ui/widgets/MemoryAmountLabel.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

// The negative absolute spacing draws the characters 0.4 pixels closer together than the font
// would.
QFont valueFont() {
    QFont font = designFont(20, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    return font;
}

// One tile: a title over a value line, on a sunken rounded surface that shares the strip's width.
struct Tile {
    // These are plain pointers, so copying a Tile copies no widget, and the struct owns nothing.
    RoundedSurface* surface;
    PaletteLabel* title;
    QHBoxLayout* valueLine;
};

// The surface comes back without a parent, though the title and the value line already hang on it
// through its layout. The caller has to put the surface in a layout, which gives it an owner.
Tile makeTile(const QString& title) {
    auto* surface = new RoundedSurface(9, &Palette::sunken);
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(surface);
    // Five tiles share the narrowest window's width with their whole figures.
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(3);
    // The title keeps its whole width: the tiles share what is left, never cutting a title short.
    auto* titleLabel = new PaletteLabel(title, designFont(11), &Palette::text3);
    stack->addWidget(titleLabel);
    auto* valueLine = new QHBoxLayout;
    valueLine->setSpacing(5);
    stack->addLayout(valueLine);
    return {surface, titleLabel, valueLine};
}

// A tile's tip, on the tile's sunken surface.
void addTip(QHBoxLayout* line, const QString& text, const QString& label) {
    auto* tip = new InfoTipButton(text, label);
    tip->setSurface(&Palette::sunken);
    line->addWidget(tip, 0, Qt::AlignVCenter);
    // The stretch takes the width that is left, which keeps value and tip together at the left.
    // Call this last for a line: a widget added later would land at the far right.
    line->addStretch(1);
}

QProgressBar* smallProgress() {
    auto* progress = new QProgressBar;
    // Equal ends of the range turn a QProgressBar into a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(40, 6);
    // The bar shows no text, so a screen reader gets its meaning from this name.
    progress->setAccessibleName(QStringLiteral("Measuring"));
    return progress;
}

} // namespace

ActivitySummaryStrip::ActivitySummaryStrip(QWidget* parent)
    : QWidget(parent), loaded_(new PaletteLabel(QStringLiteral("0"), valueFont(), &Palette::text)),
      memory_(new MemoryAmountLabel(std::nullopt, true, valueFont())),
      disk_(new MemoryAmountLabel(std::nullopt, true, valueFont())),
      gpuValue_(new PaletteLabel(QString(), valueFont(), &Palette::text)), gpuProgress_(smallProgress()),
      thermalDot_(new StatusDot(7, &Palette::okDot)),
      thermalName_(new PaletteLabel(QString(), valueFont(), &Palette::text)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 12);
    row->setSpacing(10);

    Tile models = makeTile(activitytexts::modelsLoadedTitle);
    models.valueLine->addWidget(loaded_);
    models.valueLine->addStretch(1);

    Tile memory = makeTile(activitytexts::memoryHeldTitle);
    memory.valueLine->addWidget(memory_, 0, Qt::AlignVCenter);
    addTip(memory.valueLine, activitytexts::memoryHeldTip(), activitytexts::memoryHeldTipLabel);

    Tile disk = makeTile(activitytexts::onDiskTitle);
    disk.valueLine->addWidget(disk_, 0, Qt::AlignVCenter);
    addTip(disk.valueLine, activitytexts::onDiskTip(), activitytexts::onDiskTipLabel);

    Tile gpu = makeTile(gpuTileTitle(0));
    // The initialiser list leaves this pointer out because makeTile() creates the label. It has to
    // be set before apply() below, which writes the title through it.
    gpuTitle_ = gpu.title;
    gpu.valueLine->addWidget(gpuValue_, 0, Qt::AlignVCenter);
    gpu.valueLine->addWidget(gpuProgress_, 0, Qt::AlignVCenter);
    addTip(gpu.valueLine, activitytexts::gpuTip(), activitytexts::gpuTipLabel);

    Tile thermal = makeTile(activitytexts::thermalTitle);
    thermal.valueLine->setSpacing(6);
    thermal.valueLine->addWidget(thermalDot_, 0, Qt::AlignVCenter);
    thermal.valueLine->addWidget(thermalName_, 0, Qt::AlignVCenter);
    addTip(thermal.valueLine, activitytexts::thermalTip(), activitytexts::thermalTipLabel);

    // The equal stretch of 1 shares the width evenly among the tiles, and adding a surface here
    // makes the strip its parent.
    for (const Tile& tile : {models, memory, disk, gpu, thermal})
        row->addWidget(tile.surface, 1);
    // setValues() returns early for values equal to the defaults, so without this call a first set
    // of such values would leave the labels blank. It has to follow the layout work:
    // setVisible(true) on a widget that has no parent yet would open it as a window of its own.
    apply();
}

void ActivitySummaryStrip::setValues(const ActivityStripValues& values) {
    if (values == values_)
        return;
    values_ = values;
    apply();
}

void ActivitySummaryStrip::apply() {
    loaded_->setText(QString::number(values_.loadedCount));
    memory_->setBytes(values_.memoryHeld);
    memory_->setAnalyzing(values_.isAnalyzingMemory);
    disk_->setBytes(values_.diskUsed);
    // A missing disk figure itself counts as still being measured, while the memory figure comes
    // with a flag of its own.
    disk_->setAnalyzing(!values_.diskUsed);
    // The GPU tile's title depends on the number of loaded models, so it is renewed along with the
    // count.
    gpuTitle_->setText(gpuTileTitle(values_.loadedCount));
    const GpuTileValue gpu = gpuTileValue(values_.systemGPUPercent, values_.isAnalyzingGPU);
    gpuValue_->setText(gpu.text);
    // Figure and busy bar take turns in the same line: one is hidden whenever the other is shown.
    gpuValue_->setVisible(!gpu.showsProgress);
    gpuProgress_->setVisible(gpu.showsProgress);
    const ThermalPresentation thermal = thermalPresentation(values_.thermalState);
    thermalName_->setText(thermal.name);
    thermalDot_->setRole(thermal.dot);
}

QString ActivitySummaryStrip::loadedText() const {
    return loaded_->text();
}

QString ActivitySummaryStrip::gpuTitle() const {
    return gpuTitle_->text();
}

QString ActivitySummaryStrip::gpuText() const {
    // isHidden() asks whether this label itself was hidden. isVisible() would also be false while
    // the window is not on screen, and the text would then seem to be missing. The figure's text
    // is left out while the busy bar stands in for it.
    return gpuValue_->isHidden() ? QString() : gpuValue_->text();
}

bool ActivitySummaryStrip::gpuShowsProgress() const {
    return !gpuProgress_->isHidden();
}

QString ActivitySummaryStrip::thermalText() const {
    return thermalName_->text();
}

QColor ActivitySummaryStrip::thermalDotColor() const {
    return thermalDot_->color();
}

ActivityStatusFooter::ActivityStatusFooter(QWidget* parent)
    : QWidget(parent), pausedGroup_(new QWidget), liveGroup_(new QWidget),
      age_(new PaletteLabel(QString(), designFont(11), &Palette::text2)),
      cadence_(new PaletteLabel(QString(), designFont(11), &Palette::text3)),
      pressureDot_(new StatusDot(7, &Palette::okDot)),
      pressure_(new PaletteLabel(QString(), designFont(11), &Palette::text2)), swapGroup_(new QWidget),
      swap_(new PaletteLabel(QString(), designFont(11), &Palette::text3)),
      swapTip_(new InfoTipButton(activitytexts::swapTip(), activitytexts::swapTipLabel)) {
    // The footer stretches sideways but keeps to the height its layout asks for.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* paused = new QHBoxLayout(pausedGroup_);
    paused->setContentsMargins(0, 0, 0, 0);
    paused->setSpacing(6);
    paused->addWidget(new SymbolIcon(QStringLiteral("pause.circle.fill"), 12, &Palette::warn), 0, Qt::AlignVCenter);
    paused->addWidget(new PaletteLabel(pausedFooterText, designFont(11), &Palette::text2), 0, Qt::AlignVCenter);

    auto* live = new QHBoxLayout(liveGroup_);
    live->setContentsMargins(0, 0, 0, 0);
    live->setSpacing(6);
    live->addWidget(age_);
    live->addWidget(new PaletteLabel(QStringLiteral("\u00b7"), designFont(11), &Palette::text3));
    live->addWidget(cadence_);

    auto* swap = new QHBoxLayout(swapGroup_);
    swap->setContentsMargins(0, 0, 0, 0);
    swap->setSpacing(4);
    swap->addWidget(swap_, 0, Qt::AlignVCenter);
    swap->addWidget(swapTip_, 0, Qt::AlignVCenter);

    // This layout has no parent yet, so the widgets added to it get the footer as their parent
    // only when the row takes the layout in below.
    auto* memory = new QHBoxLayout;
    memory->setSpacing(6);
    memory->addWidget(pressureDot_, 0, Qt::AlignVCenter);
    memory->addWidget(pressure_, 0, Qt::AlignVCenter);
    memory->addWidget(swapGroup_, 0, Qt::AlignVCenter);

    auto* row = new QHBoxLayout(this);
    // One point more at the top for the hairline along it.
    row->setContentsMargins(18, 8, 18, 7);
    row->setSpacing(10);
    row->addWidget(pausedGroup_, 0, Qt::AlignVCenter);
    row->addWidget(liveGroup_, 0, Qt::AlignVCenter);
    // The fixed gap remains when the stretch after it has shrunk to nothing, so the left and right
    // groups do not touch in a narrow window.
    row->addSpacing(12);
    row->addStretch(1);
    row->addLayout(memory);
    // As in the strip, this comes after every group has found its parent, since it makes some of
    // them visible.
    apply();
}

void ActivityStatusFooter::setContent(const StatusFooterContent& content) {
    if (content == content_)
        return;
    content_ = content;
    apply();
}

void ActivityStatusFooter::apply() {
    // The two groups share the left end and exclude each other, so the paused line replaces age
    // and cadence as a whole.
    pausedGroup_->setVisible(content_.isPaused);
    liveGroup_->setVisible(!content_.isPaused);
    age_->setText(content_.ageText);
    cadence_->setText(content_.cadenceText);
    pressureDot_->setRole(content_.pressureDot);
    pressure_->setText(content_.pressureSentence);
    // Without a swap text the label is emptied, so no old figure stays in it, and hiding the group
    // takes the tip away with it.
    swap_->setText(content_.swapText.value_or(QString()));
    swapGroup_->setVisible(content_.swapText.has_value());
}

// The list is built from the stored content and not read from the labels, so its order has to be
// kept in step with the constructor's layout by hand. Live content with swap gives five texts:
// age, dot, cadence, pressure and swap. Paused content without swap gives two.
QStringList ActivityStatusFooter::visibleTexts() const {
    QStringList texts;
    if (content_.isPaused)
        texts.append(pausedFooterText);
    else
        texts << content_.ageText << QStringLiteral("\u00b7") << content_.cadenceText;
    texts.append(content_.pressureSentence);
    if (content_.swapText)
        texts.append(*content_.swapText);
    return texts;
}

bool ActivityStatusFooter::showsSwapTip() const {
    // The tip has no visibility of its own here; it comes and goes with the group that holds it.
    return !swapGroup_->isHidden();
}

void ActivityStatusFooter::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.window);
    // Painted after the background, so the hairline covers the top pixel row of the fill.
    painter.fillRect(QRect(0, 0, width(), 1), palette.separator);
}

PauseSamplingButton::PauseSamplingButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // The Tab key reaches the button, while a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The flag is already false, but setPaused() has no early return, so this call sets the first
    // text, tip and accessible name.
    setPaused(false);
}

// This changes just what the button shows. Nothing here connects a click to it, so the owner has
// to call it when the sampling state changes. Text and symbol name what a click will do, not the
// present state: with `paused` true the button reads "Resume" beside the play symbol.
void PauseSamplingButton::setPaused(bool paused) {
    isPaused_ = paused;
    setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    setToolTip(paused ? QStringLiteral("Resume live sampling") : QStringLiteral("Pause live sampling"));
    // Reads the text back, so it has to come after setText().
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString PauseSamplingButton::symbol() const {
    return isPaused_ ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
}

QSize PauseSamplingButton::sizeHint() const {
    const QFontMetrics metrics(designFont(12, QFont::Medium));
    // The wider of the two words, so the control keeps its size when it flips.
    const int textWidth =
        std::max(metrics.horizontalAdvance(QStringLiteral("Pause")), metrics.horizontalAdvance(QStringLiteral("Resume")));
    // From left to right: margin 11, icon 10, gap 5, text, margin 11. With a widest word of 48
    // pixels and a font height of 15 this gives 85 by 25. paintEvent() repeats these numbers, so
    // change them together.
    return {11 + 10 + 5 + textWidth + 11, metrics.height() + 10};
}

void PauseSamplingButton::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    const QColor foreground = isPaused_ ? palette.accent : palette.text2;
    QColor outline = isPaused_ ? palette.accent : palette.controlBorder;
    // Halves the opacity the colour already has, so an alpha of 0.8 becomes 0.4 instead of being
    // set to a fixed value.
    outline.setAlphaF(outline.alphaF() * 0.5f);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The pen is 0.5 wide and centred on the path, so it reaches 0.25 to either side. The inset of
    // 0.25 keeps the whole outline within the widget, where it is not clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 7, 7);
    painter.fillPath(path, palette.sunken);
    painter.setPen(QPen(outline, 0.5));
    painter.drawPath(path);
    // The device pixel ratio is passed along for a sharp icon on dense screens. When there is no
    // pixmap the text still starts at 26, so the layout does not shift.
    const QPixmap icon = symbolPixmap(symbol(), 10, foreground, devicePixelRatioF());
    if (!icon.isNull())
        painter.drawPixmap(QRect(11, (height() - 10) / 2, 10, 10), icon);
    painter.setFont(designFont(12, QFont::Medium));
    painter.setPen(foreground);
    painter.drawText(QRect(11 + 10 + 5, 0, width() - 26, height()), Qt::AlignVCenter | Qt::TextSingleLine, text());
    // The ring goes on last, above the fill and the outline.
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), 7, palette.window, palette.sunken);
}

} // namespace tarnwell
