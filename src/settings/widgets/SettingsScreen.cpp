/*
 * Shows the Settings screen: a sidebar with a Done button and a row for each listed pane, then a
 * hairline, then the chosen pane filling the rest. The choice lives in SettingsSelection alone: a
 * row click is passed to it, and its selectionChanged signal leads to showPane, which swaps the
 * pane widget and refreshes the rows. A change of the updater's phase refreshes the rows without
 * touching the pane. Rows and button paint themselves, using the same paddings in sizeHint and
 * paintEvent, so the two must be changed together.
 */
#include "settings/widgets/SettingsScreen.h"

#include "distribution/UpdaterController.h"
#include "settings/SettingsPaneCatalogue.h"
#include "settings/SettingsSelection.h"
#include "settings/widgets/AboutSettingsPane.h"
#include "settings/widgets/AdvancedSettingsPane.h"
#include "settings/widgets/AlertsSettingsPane.h"
#include "settings/widgets/DetectionSettingsPane.h"
#include "settings/widgets/GeneralSettingsPane.h"
#include "settings/widgets/MenuBarSettingsPane.h"
#include "settings/widgets/MonitoringSettingsPane.h"
#include "settings/widgets/PrivacySettingsPane.h"
#include "settings/widgets/SettingsScaffolding.h"
#include "settings/widgets/StorageSettingsPane.h"
#include "telemetry/analytics/ScreenTracking.h"
#include "ui/AppNavigation.h"
#include "ui/Palette.h"
#include "ui/widgets/BrandMark.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

constexpr int sidebarWidth = 228;

// The sidebar's background.
class SettingsSidebar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), paletteOf(this).sidebar);
    }
};

// The hairline between the sidebar and the pane.
class VerticalHairline : public QWidget {
public:
    VerticalHairline() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The line fills half of the widget's 1-unit width, which is one device pixel at a scale
        // factor of 2.
        painter.fillRect(QRectF(0, 0, 0.5, height()), paletteOf(this).separator);
    }
};

} // namespace

SettingsPaneRow::SettingsPaneRow(SettingsPane pane, QWidget* parent) : QAbstractButton(parent), pane_(pane) {
    setText(settingsPaneTitle(pane));
    setAccessibleName(settingsPaneTitle(pane));
    setFont(designFont(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the row, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsPaneRow::setSelected(bool selected) {
    // refreshRows calls this for all rows on each refresh, so an unchanged row returns without a
    // repaint.
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void SettingsPaneRow::setShowsBadge(bool shows) {
    if (badge_ == shows)
        return;
    badge_ = shows;
    // The badge is only a painted dot, so assistive technology learns of it through this
    // description, which is cleared along with the dot.
    setAccessibleDescription(shows ? QStringLiteral("Update available") : QString());
    update();
}

QSize SettingsPaneRow::sizeHint() const {
    const QFontMetrics metrics(font());
    // Across: padding 9, icon 16, gap 9, text, gap 9, badge 7, padding 9, so a text 60 wide asks
    // for 119. Room for the badge is counted even while it is off, so switching it needs a repaint
    // but no new layout.
    return {9 + 16 + 9 + metrics.horizontalAdvance(text()) + 9 + 7 + 9, 6 + qMax(16, metrics.height()) + 6};
}

void SettingsPaneRow::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(background, palette.selection);
    }
    const QRect content = rect().adjusted(9, 6, -9, -6);
    const QColor tint = selected_ ? palette.accent : palette.text2;
    // QRect::center() rounds down for an even width: a frame from 9 to 24 gives 16, though its
    // true middle is 17. The + 1 in both branches below makes up for that, so the 15-point mark
    // spans 9.5 to 24.5 across.
    const QRect iconFrame(content.left(), content.top(), 16, content.height());
    if (settingsPaneShowsAppMark(pane_)) {
        // The mark's pins reach nearly to its square's edges: 15 points match a 13-point symbol's ink.
        const QRectF square(iconFrame.center().x() - 7.5 + 1, iconFrame.center().y() - 7.5 + 1, 15, 15);
        paintBrandMark(painter, square, tint, devicePixelRatioF());
    } else if (const QPixmap icon = symbolPixmap(settingsPaneSymbol(pane_), 13, tint, devicePixelRatioF());
               !icon.isNull()) {
        // The size is in device-independent units, so a pixmap rendered for a high-density screen
        // still takes its logical size. With no pixmap the frame stays empty and the text keeps
        // its place.
        const QSize size = icon.deviceIndependentSize().toSize();
        painter.drawPixmap(QRect(QPoint(iconFrame.center().x() - size.width() / 2 + 1,
                                        iconFrame.center().y() - size.height() / 2 + 1),
                                 size),
                           icon);
    }
    painter.setFont(font());
    painter.setPen(palette.text);
    // The badge takes 16 off the text, its 7 plus a gap of 9. In the 228-wide sidebar with margins
    // of 10 a row is 208 wide, so the text gets 165 without the badge and 149 with it; a longer
    // title is elided.
    const QRect textRect = content.adjusted(16 + 9, 0, badge_ ? -16 : 0, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (badge_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.accent);
        painter.drawEllipse(QRectF(content.right() - 7, content.center().y() - 3.0, 7, 7));
    }
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), 7, palette.sidebar, selected_ ? palette.selection : QColor());
}

SettingsDoneButton::SettingsDoneButton(QWidget* parent) : QAbstractButton(parent) {
    setText(QStringLiteral("Done"));
    setAccessibleName(QStringLiteral("Done"));
    setAccessibleDescription(QStringLiteral("Leave Settings and return to the previous screen"));
    setFont(designFont(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsDoneButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Padding 9, chevron 11, gap 4, text, padding 9: 33 more than the text's width.
    return {9 + 11 + 4 + metrics.horizontalAdvance(text()) + 9, 6 + metrics.height() + 6};
}

void SettingsDoneButton::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect content = rect().adjusted(9, 6, -9, -6);
    const QPixmap chevron = symbolPixmap(QStringLiteral("chevron.left"), 11, palette.accent, devicePixelRatioF());
    if (!chevron.isNull())
        painter.drawPixmap(QPoint(content.left(), content.center().y() - 5), chevron);
    painter.setFont(font());
    painter.setPen(palette.accent);
    // The text starts 15 in, past the chevron and its gap, whether or not the chevron could be
    // drawn.
    painter.drawText(content.adjusted(11 + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), 7, palette.sidebar);
}

SettingsScreen::SettingsScreen(const SettingsServices& services, QWidget* parent)
    : ScreenContent(parent), services_(services) {
    // Created before the rows and connections, since the click handlers, showPane and refreshRows
    // all read it.
    selection_ = new SettingsSelection(services_.navigation, services_.analytics, this);
    ScreenTracking::trackScreen(this, AnalyticsScreen::settings, services_.analytics, services_.clock);

    auto* screen = new QHBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);

    auto* sidebar = new SettingsSidebar;
    sidebar->setFixedWidth(sidebarWidth);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(10, 10, 10, 10);
    sidebarLayout->setSpacing(2);
    done_ = new SettingsDoneButton;
    // Done goes straight to the navigation and does not pass through selection_.
    connect(done_, &QAbstractButton::clicked, &services_.navigation, &AppNavigation::closeSettings);
    sidebarLayout->addWidget(done_, 0, Qt::AlignLeft);
    sidebarLayout->addSpacing(4);
    auto* title = new SettingsLabel(QStringLiteral("Settings"), TextRole::text, 16, QFont::ExtraBold);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    title->setFont(titleFont);
    title->setContentsMargins(9, 0, 9, 0);
    sidebarLayout->addWidget(title);
    sidebarLayout->addSpacing(6);
    for (const SettingsPane pane : allSettingsPanes) {
        auto* row = new SettingsPaneRow(pane);
        // The click changes nothing on the row itself; highlight and pane follow once selection_
        // reports the change.
        connect(row, &QAbstractButton::clicked, this, [this, pane] { selection_->pick(pane); });
        // paneRow looks rows up by the pane's enum value, so allSettingsPanes has to list the
        // panes in enum order, starting from zero.
        rows_.append(row);
        sidebarLayout->addWidget(row);
    }
    sidebarLayout->addStretch(1);
    screen->addWidget(sidebar);
    screen->addWidget(new VerticalHairline);

    auto* paneHolder = new QWidget;
    paneArea_ = new QVBoxLayout(paneHolder);
    paneArea_->setContentsMargins(0, 0, 0, 0);
    screen->addWidget(paneHolder, 1);

    connect(selection_, &SettingsSelection::selectionChanged, this, &SettingsScreen::showPane);
    connect(&services_.updater, &UpdaterController::updatePhaseChanged, this, &SettingsScreen::refreshRows);
    // The first pane needs a direct call, because the connection above only brings later changes.
    // It comes last, as showPane needs both paneArea_ and the filled rows_.
    showPane(selection_->selection());
}

SettingsPane SettingsScreen::selection() const {
    return selection_->selection();
}

SettingsPaneRow* SettingsScreen::paneRow(SettingsPane pane) const {
    // An index outside the list yields null instead of failing.
    return rows_.value(qsizetype(pane));
}

// Returns a new pane without a parent; showPane's layout then hands it to the holder widget. The
// switch has no default, so a new enum value needs its own case here: falling through to
// Q_UNREACHABLE is undefined behaviour.
QWidget* SettingsScreen::buildPane(SettingsPane pane, const SettingsServices& services) {
    switch (pane) {
    case SettingsPane::general:
        return new GeneralSettingsPane(services);
    case SettingsPane::monitoring:
        return new MonitoringSettingsPane(services);
    case SettingsPane::detection:
        return new DetectionSettingsPane(services);
    case SettingsPane::alerts:
        return new AlertsSettingsPane(services);
    case SettingsPane::menuBar:
        return new MenuBarSettingsPane(services);
    case SettingsPane::storage:
        return new StorageSettingsPane(services);
    case SettingsPane::privacy:
        return new PrivacySettingsPane(services);
    case SettingsPane::advanced:
        return new AdvancedSettingsPane(services);
    case SettingsPane::about:
        return new AboutSettingsPane(services);
    }
    Q_UNREACHABLE();
}

void SettingsScreen::showPane(SettingsPane pane) {
    if (pane_) {
        // Deletion waits for the event loop, so the old pane is hidden first; otherwise both panes
        // would share the layout until then. Deferring it also keeps the old pane alive if the
        // change was started by one of its own controls.
        pane_->hide();
        pane_->deleteLater();
    }
    // The pane is built anew on each call, so whatever only the old widget held is gone after a
    // switch.
    pane_ = buildPane(pane, services_);
    paneArea_->addWidget(pane_);
    // While the screen is not visible, the pane is left to appear together with it.
    if (isVisible())
        pane_->show();
    refreshRows();
}

void SettingsScreen::refreshRows() {
    // Any phase other than none counts as pending, and only the General row carries the badge.
    // Everything is read afresh here, so the call is harmless at any time after the selection
    // exists.
    const bool updatePending = services_.updater.updatePhase() != UpdatePhase::none;
    for (SettingsPaneRow* row : std::as_const(rows_)) {
        row->setSelected(row->pane() == selection_->selection());
        row->setShowsBadge(row->pane() == SettingsPane::general && updatePending);
    }
}

void SettingsScreen::showEvent(QShowEvent* event) {
    ScreenContent::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimized window. They
    // are skipped here and in hideEvent, so selection_ hears only of shows and hides made by the
    // application.
    if (!event->spontaneous())
        selection_->appeared();
}

void SettingsScreen::hideEvent(QHideEvent* event) {
    ScreenContent::hideEvent(event);
    if (!event->spontaneous())
        selection_->disappeared();
}

void SettingsScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), paletteOf(this).window);
}

} // namespace tarnwell
