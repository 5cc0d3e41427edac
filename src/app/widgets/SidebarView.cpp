/*
 * Draws the navigation column and keeps it in step with its model. The constructor builds one
 * button per item from the model's first state; after that, refresh copies selection, counts,
 * capsules and gauge figures into the existing widgets. Clicks go the other way, straight to the
 * model, and a button changes its look only when the model's change signal comes back through
 * refresh. Rows are painted by hand, so measuring and painting share the same fonts and spacing
 * constants. Each refresh ends by measuring the rows, which can widen the column but not narrow
 * it.
 */
#include "app/widgets/SidebarView.h"

#include "screens/kit/widgets/ViewPieces.h"
#include "ui/SharedTexts.h"
#include "ui/widgets/BrandIcon.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/InfoTipButton.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SeparatorLine.h"
#include "ui/widgets/SlimScrollBars.h"
#include "ui/widgets/SoftShadowEffect.h"
#include "ui/widgets/SymbolImage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

// Figures that change with every sample; the desktop fonts draw digits of one width already.
QFont tabularFont(qreal points, QFont::Weight weight) { return designFont(points, weight); }

// The navigation list's inset at either side.
constexpr int listInset = 9;

// Starts from the label's current palette so that its other roles stay as they are. The resulting
// palette change goes to the label, not to the sidebar, so applyColors does not trigger itself.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
}

// Plain text is set explicitly because QLabel otherwise detects rich text and would interpret
// markup in the string.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The small indeterminate progress indicator: a turning arc, still when motion is reduced.
class BusyIndicator : public QWidget {
public:
    // Each tick turns the arc by 30 degrees, so twelve ticks of 80 ms make a full turn in 960 ms.
    // The timer is not started here; showEvent does that.
    explicit BusyIndicator(QWidget* parent) : QWidget(parent) {
        setFixedSize(12, 12);
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    // The motion setting is read at each showing, so a change made while the indicator is visible
    // takes effect the next time it is shown.
    void showEvent(QShowEvent*) override {
        if (!reducesMotion(this))
            timer_.start();
    }
    // Stopping here means that refresh, by hiding the spinner once a figure exists, also ends its
    // wake-ups.
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(paletteOf(this).text2, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise. The negated start angle
        // makes the arc turn clockwise, and the span of 270 degrees leaves a quarter open.
        painter.drawArc(QRectF(1.5, 1.5, 9, 9), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace

// The bar under the gauge's figure: a track with the held share filled from the leading edge.
class MemoryGauge : public QWidget {
public:
    // This class stands outside the unnamed namespace because the header forward-declares it for
    // bar_; inside, it would be a different type.
    explicit MemoryGauge(QWidget* parent) : QWidget(parent) { setFixedHeight(5); }
    void setFraction(double fraction) {
        fraction_ = fraction;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const Palette& palette = paletteOf(this);
        const QRectF track(0, 0, width(), height());
        painter.setBrush(palette.tint);
        painter.drawRoundedRect(track, 2.5, 2.5);
        // At zero only the track is drawn. The fraction is used as given: 0.25 on a bar 196 wide
        // fills 49.
        if (fraction_ > 0) {
            painter.setBrush(palette.accent);
            painter.drawRoundedRect(QRectF(0, 0, width() * fraction_, height()), 2.5, 2.5);
        }
    }

private:
    double fraction_ = 0;
};

// The title is kept as the button's own text, which naturalWidth and shownTitle read back through
// text(). With tab focus only, a click does not move the keyboard focus to the row.
NavItemButton::NavItemButton(Kind kind, QString symbol, QString title, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), symbol_(std::move(symbol)) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title);
}

// Like the other setters, this returns early on an unchanged value, since refresh sets every row
// on each update and only real changes should repaint.
void NavItemButton::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void NavItemButton::setCount(std::optional<qsizetype> count) {
    if (count_ == count)
        return;
    count_ = count;
    update();
}

// No value means no capsule at all. The width is not adjusted here; SidebarView::fitWidth does
// that after all rows are set.
void NavItemButton::setCapsuleText(std::optional<QString> text) {
    if (capsule_ == text)
        return;
    capsule_ = std::move(text);
    update();
}

QSize NavItemButton::sizeHint() const {
    const QFontMetrics metrics(designFont(13, QFont::Medium));
    if (kind_ == Kind::settings)
        return {SidebarView::fixedWidth, metrics.height() + 20};
    // The 18 taken off is the list's inset of 9 on both sides, giving 210 in a column of 228. The
    // settings button lies outside the list and takes the full width.
    return {SidebarView::fixedWidth - 18, metrics.height() + 12};
}

void NavItemButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NavItemButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

namespace {

// The parts of a navigation row, left to right: inset, symbol, gap, title, gap, trailing value, inset.
constexpr qreal symbolFrame = 16;
constexpr qreal symbolGap = 9;
constexpr qreal titleGap = 6;
// The sum for both ends: the text is centred in the pill, so 7 falls on each side.
constexpr qreal capsulePadding = 14;

qreal navInsetOf(NavItemButton::Kind kind) {
    // Settings spans the whole column, while the other rows already start 9 in from its edge.
    // Their 9 + 9 equals its 18, so all symbols line up.
    return kind == NavItemButton::Kind::settings ? 18 : 9;
}

// This font and the two below serve both the width calculations and paintEvent. A font changed in
// only one of those places would make titles elide too early or run into the trailing value.
QFont navTitleFont() {
    return designFont(13, QFont::Medium);
}

QFont navCountFont() {
    return designFont(12, QFont::Normal);
}

QFont navCapsuleFont() {
    return designFont(11, QFont::DemiBold);
}

} // namespace

// Adds up the row's parts and rounds up, so a fraction of a point cannot cause eliding. In a list
// row with a title of 80 and a capsule text of 50, that is 9 + 16 + 9 + 80 + 6 + 64 + 9 = 193. The
// gap after the title counts only when something trails it.
int NavItemButton::naturalWidth(const std::optional<QString>& capsule) const {
    qreal trailing = 0;
    if (count_)
        trailing += QFontMetricsF(navCountFont()).horizontalAdvance(QString::number(*count_));
    if (capsule)
        trailing += QFontMetricsF(navCapsuleFont()).horizontalAdvance(*capsule) + capsulePadding;
    const qreal inset = navInsetOf(kind_);
    const qreal title = QFontMetricsF(navTitleFont()).horizontalAdvance(text());
    return int(std::ceil(inset + symbolFrame + symbolGap + title + (trailing > 0 ? titleGap + trailing : 0) + inset));
}

// Uses the same sums as naturalWidth, but with the actual width and the row's own capsule. At a
// width of 210 with nothing trailing, the title gets 201 - 34 = 167; a trailing value of 64 leaves
// 97. The room is held at zero or more for very narrow rows.
QString NavItemButton::shownTitle() const {
    qreal trailing = 0;
    if (count_)
        trailing += QFontMetricsF(navCountFont()).horizontalAdvance(QString::number(*count_));
    if (capsule_)
        trailing += QFontMetricsF(navCapsuleFont()).horizontalAdvance(*capsule_) + capsulePadding;
    const qreal left = navInsetOf(kind_) + symbolFrame + symbolGap;
    const qreal right = width() - navInsetOf(kind_) - trailing - (trailing > 0 ? titleGap : 0);
    return QFontMetricsF(navTitleFont()).elidedText(text(), Qt::ElideRight, std::max<qreal>(0, right - left));
}

void NavItemButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it dims the whole row, backgrounds included.
    if (isDown())
        painter.setOpacity(0.8);
    const Palette& palette = paletteOf(this);
    const QRectF area = rect();
    painter.setPen(Qt::NoPen);
    if (hovering_) {
        painter.setBrush(palette.tint);
        painter.drawRoundedRect(area, 7, 7);
    }
    // Painted after the hover tint, so a selected row under the pointer still shows the accent.
    if (selected_) {
        painter.setBrush(palette.accent);
        painter.drawRoundedRect(area, 7, 7);
    }

    const bool settings = kind_ == Kind::settings;
    const qreal inset = navInsetOf(kind_);
    const QColor symbolColor = selected_ ? QColor(Qt::white) : settings ? palette.text3 : palette.text2;
    const QColor titleColor = selected_ ? QColor(Qt::white) : palette.text;
    const qreal dpr = devicePixelRatioF();
    const QPixmap icon = symbolPixmap(symbol_, 14, symbolColor, dpr);
    // The symbol is 14 wide in a frame of 16, hence the offset of 1 when it is drawn.
    qreal x = inset;
    if (!icon.isNull())
        painter.drawPixmap(QPointF(x + 1, (height() - 14) / 2.0), icon);
    // Advances even when there is no pixmap, so titles stay aligned.
    x += symbolFrame + symbolGap;

    // The trailing value, right-aligned.
    qreal trailingLeft = width() - inset;
    // The count takes the far right. A capsule, if there is one too, is placed to its left,
    // because each part moves trailingLeft by its own width.
    if (count_) {
        const QFont font = navCountFont();
        painter.setFont(font);
        const QString digits = QString::number(*count_);
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(digits);
        trailingLeft -= textWidth;
        QColor color = selected_ ? QColor(255, 255, 255, int(255 * 0.85)) : palette.text3;
        painter.setPen(color);
        painter.drawText(QRectF(trailingLeft, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, digits);
    }
    const std::optional<QString>& capsule = capsule_;
    if (capsule) {
        const QFont font = navCapsuleFont();
        const QFontMetricsF metrics(font);
        const qreal capsuleWidth = metrics.horizontalAdvance(*capsule) + capsulePadding;
        const qreal capsuleHeight = metrics.height() + 2;
        trailingLeft -= capsuleWidth;
        const QRectF pill(trailingLeft, (height() - capsuleHeight) / 2.0, capsuleWidth, capsuleHeight);
        QColor fill;
        QColor text;
        // Tested before the selection, so the settings capsule keeps its faint accent fill in
        // either state.
        if (settings) {
            fill = palette.accent;
            fill.setAlphaF(0.14f);
            text = palette.accent;
        } else if (selected_) {
            fill = QColor(255, 255, 255, int(255 * 0.22));
            text = Qt::white;
        } else {
            fill = palette.tint;
            text = palette.text2;
        }
        // The count may have left a pen set, which would outline the pill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(pill, capsuleHeight / 2, capsuleHeight / 2);
        painter.setFont(font);
        painter.setPen(text);
        painter.drawText(pill, Qt::AlignCenter, *capsule);
    }

    painter.setFont(navTitleFont());
    painter.setPen(titleColor);
    // The rectangle reaches right up to the trailing value; the gap between them comes from
    // shownTitle, which has already shortened the text to leave it.
    painter.drawText(QRectF(x, 0, std::max<qreal>(0, trailingLeft - x), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     shownTitle());
    // Drawn last so that the ring lies over the backgrounds and the text.
    if (showsFocusRing(this))
        paintFocusRing(painter, this, area, 7, palette.sidebar,
                       selected_ ? palette.accent : hovering_ ? palette.tint : QColor());
}

SidebarView::SidebarView(SidebarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("sidebar"));
    // Sets minimum and maximum width alike; fitWidth later compares against that minimum.
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Brand row.
    auto* brand = new QHBoxLayout();
    brand->setContentsMargins(16, 14, 16, 14);
    brand->setSpacing(9);
    auto* icon = new BrandIcon(26, 7, this);
    // The icon widget takes ownership of the effect.
    icon->setGraphicsEffect(new SoftShadowEffect(1, QPointF(0, 1), QColor(0, 0, 0, int(255 * 0.2)), icon));
    QFont brandFont = designFont(15, QFont::Bold);
    brandFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.18);
    brandName_ = plainLabel(QStringLiteral("Tarnwell"), brandFont, this);
    brand->addWidget(icon);
    brand->addWidget(brandName_);
    brand->addStretch(1);
    column->addLayout(brand);

    // Navigation list.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    drawScrollBarsInPalette(scroll);
    // The items take the keyboard, not the list around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* list = new QWidget(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto* items = new QVBoxLayout(list);
    items->setContentsMargins(listInset, 0, listInset, 8);
    items->setSpacing(1);
    // Rows are made only here. refresh looks up a button for every item the model reports, so the
    // model must keep to the screens it lists at this point.
    const sidebar::State initial = model_.state();
    bool firstSection = true;
    for (const sidebar::Section& section : initial.sections) {
        if (!firstSection)
            items->addSpacing(6);
        firstSection = false;
        QLabel* header = plainLabel(section.title, designFont(11, QFont::DemiBold), list);
        header->setContentsMargins(9, 2, 9, 6);
        sectionLabels_.append(header);
        items->addWidget(header);
        for (const sidebar::Item& item : section.items) {
            auto* button = new NavItemButton(NavItemButton::Kind::navigation, item.symbol, item.title, list);
            // Stored as an int because itemButton finds the row by comparing this property with
            // int(screen).
            button->setProperty("screen", QVariant::fromValue(int(item.screen)));
            // The screen is captured by value, since the item belongs to a local state that is
            // gone when the click arrives.
            connect(button, &QAbstractButton::clicked, this, [this, screen = item.screen] { model_.select(screen); });
            items_.append(button);
            items->addWidget(button);
        }
    }
    items->addStretch(1);
    // QScrollArea::setWidget switches the page's background fill on, so clearing it has to come
    // afterwards.
    scroll->setWidget(list);
    // The scroll area fills its page by default; the sidebar's colour shows through instead.
    list->setAutoFillBackground(false);
    // The stretch gives the list all spare height, which keeps the gauge and Settings at the
    // bottom.
    column->addWidget(scroll, 1);

    // Memory gauge.
    column->addWidget(new SeparatorLine(&Palette::separator, this));
    auto* gauge = new QVBoxLayout();
    gauge->setContentsMargins(16, 13, 16, 13);
    gauge->setSpacing(0);
    auto* captionRow = new QHBoxLayout();
    captionRow->setSpacing(5);
    caption_ = plainLabel(sidebar::memoryCaption, designFont(11), this);
    captionRow->addWidget(caption_);
    auto* explanation = new InfoTipButton(sidebar::memoryExplanation, sidebar::memoryExplanationLabel, this);
    explanation->setSurface(&Palette::sidebar);
    captionRow->addWidget(explanation);
    captionRow->addStretch(1);
    gauge->addLayout(captionRow);
    gauge->addSpacing(1);
    auto* figureRow = new QHBoxLayout();
    figureRow->setSpacing(5);
    spinner_ = new BusyIndicator(this);
    QFont figureFont = tabularFont(20, QFont::DemiBold);
    figureFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    figure_ = plainLabel(QString(), figureFont, this);
    detail_ = plainLabel(QString(), designFont(12), this);
    figureRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    // Figure and detail differ in font size, so they are aligned on their baselines.
    figureRow->addWidget(figure_, 0, Qt::AlignBaseline);
    figureRow->addWidget(detail_, 0, Qt::AlignBaseline);
    figureRow->addStretch(1);
    gauge->addLayout(figureRow);
    gauge->addSpacing(7);
    bar_ = new MemoryGauge(this);
    gauge->addWidget(bar_);
    column->addLayout(gauge);

    // Settings button.
    column->addWidget(new SeparatorLine(&Palette::separator, this));
    // Not added to items_, so itemButton does not find it, and refresh and fitWidth handle it
    // separately.
    settings_ = new NavItemButton(NavItemButton::Kind::settings, symbol(Screen::settings),
                                  QStringLiteral("Settings"), this);
    connect(settings_, &QAbstractButton::clicked, this, [this] { model_.openSettings(); });
    column->addWidget(settings_);

    // The total of what could be reclaimed is planned over every model for each sample: with the window
    // closed to the tray, that waits until it is shown again.
    auto* held = new HeldWhileHidden(this, [this] { refresh(); });
    connect(&model_, &SidebarModel::changed, held, &HeldWhileHidden::request);
    // Called directly, not through the holder, so the widgets have their values and width before
    // the first showing.
    refresh();
    // Needed once by hand because changeEvent covers only later palette changes.
    applyColors();
}

// Returns null for a screen that has no row in the list.
NavItemButton* SidebarView::itemButton(Screen screen) const {
    for (NavItemButton* button : items_) {
        if (button->property("screen").toInt() == int(screen))
            return button;
    }
    return nullptr;
}

void SidebarView::refresh() {
    const sidebar::State state = model_.state();
    for (const sidebar::Section& section : state.sections) {
        for (const sidebar::Item& item : section.items) {
            NavItemButton* button = itemButton(item.screen);
            button->setSelected(item.selected);
            button->setCount(item.count);
            button->setCapsuleText(item.capsuleText);
        }
    }
    const sidebar::MemoryGauge& gauge = state.gauge;
    // The spinner and the figure exclude each other. The detail label stays in use for both:
    // progress text while waiting, then the physical amount beside the figure.
    spinner_->setVisible(!gauge.hasFigure);
    figure_->setVisible(gauge.hasFigure);
    figure_->setText(gauge.figure);
    detail_->setText(gauge.hasFigure ? gauge.ofPhysical : gauge.progressText);
    bar_->setFraction(gauge.fraction);
    settings_->setCapsuleText(state.showsUpdateBadge ? std::optional<QString>(QStringLiteral("Update"))
                                                     : std::nullopt);
    settings_->setAccessibleDescription(state.settingsHint);
    // Has to follow the setters above, since it measures the counts and capsules they have just
    // stored.
    fitWidth();
}

void SidebarView::fitWidth() {
    // Room for the widest title beside a reclaimable figure up to "999.99 GB" (or the one shown, when
    // wider), so an everyday change of the figure does not move the screens beside the sidebar.
    const std::optional<QString> reserve = formatMemoryBytes(quint64(999.99 * 1024 * 1024 * 1024));
    int wanted = fixedWidth;
    for (const NavItemButton* item : std::as_const(items_)) {
        // The row is measured twice, with its present capsule and with the reserved one, and the
        // wider result counts. A row without a capsule thus still has room for one.
        const int needed = std::max(item->naturalWidth(item->capsuleText()), item->naturalWidth(reserve));
        wanted = std::max(wanted, needed + 2 * listInset);
    }
    // No list inset is added, as this button spans the column, and no reserve, as its capsule is
    // either absent or a fixed word.
    wanted = std::max(wanted, settings_->naturalWidth(settings_->capsuleText()));
    // The minimum is the current fixed width, so the column only grows. A list row needing 215
    // asks for 233 and widens it from 228; a later need of 229 changes nothing.
    if (wanted > minimumWidth())
        setFixedWidth(wanted);
}

// The labels carry palettes of their own, so they have to be coloured again whenever the sidebar's
// palette changes. The hand-painted rows look their colours up at each paint.
void SidebarView::applyColors() {
    const Palette& palette = paletteOf(this);
    for (QLabel* label : sectionLabels_)
        setTextColor(label, palette.text3);
    setTextColor(brandName_, palette.text);
    setTextColor(caption_, palette.text3);
    setTextColor(figure_, palette.text);
    setTextColor(detail_, palette.text2);
}

void SidebarView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Palette& palette = paletteOf(this);
    painter.fillRect(rect(), palette.sidebar);
    // A hairline on the right edge, half a point wide: one device pixel at a scale of 2.
    painter.fillRect(QRectF(width() - 0.5, 0, 0.5, height()), palette.separator);
}

} // namespace tarnwell
